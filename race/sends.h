#pragma once
// The sends of one run of the race: one message is sent from the run's own thread, as the
// race test's steps say; several are shared out among sender threads that start together,
// each sending its share one after the other.

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "failure/panic.h"
#include "race/scenario.h"

namespace skorrel::detail {

class Sends {
 public:
  // Starts the sends of `seen.messages`, whose tokens and senders are set; each message's
  // history is filled in by its sender. One message is sent here and now.
  Sends(const RaceSetup& setup, const std::filesystem::path& home, const std::string& agent_name,
        RaceObservation& seen);
  // Joins the senders however the run ends: none may outlive the frame it writes into.
  ~Sends();
  Sends(const Sends&) = delete;
  Sends& operator=(const Sends&) = delete;

  // Waits until the first send has ended, or a sender has stopped early.
  void wait_first();
  // Joins the senders; a failure of one stops the run here, on the calling thread.
  void finish();

 private:
  void send_share(unsigned sender) noexcept;
  void send_one(std::size_t index);

  const RaceSetup& setup_;
  const std::filesystem::path& home_;
  const std::string& agent_name_;
  RaceObservation& seen_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool first_done_ = false;
  // What stopped the first sender that stopped, raised again by finish().
  std::optional<Panic> panic_;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

}  // namespace skorrel::detail
