#include "race/sends.h"

#include "failure/run_catching_panic.h"
#include "race/launcher.h"
#include "text/utf8.h"

namespace skorrel::detail {

Sends::Sends(const RaceSetup& setup, const std::filesystem::path& home, const std::string& agent_name,
             RaceObservation& seen)
    : setup_(setup), home_(home), agent_name_(agent_name), seen_(seen) {
  if (seen_.messages.size() == 1) {
    send_one(0);
    first_done_ = true;
    return;
  }
  try {
    for (unsigned sender = 1; sender <= setup_.plan.senders; ++sender) {
      threads_.emplace_back([this, sender] { send_share(sender); });
    }
  } catch (const std::exception& error) {
    // The destructor does not run for an object never made: the senders started are
    // joined here.
    for (std::thread& thread : threads_) thread.join();
    panic_failed_operation("failed to spawn thread", error.what());
  }
}

Sends::~Sends() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void Sends::send_one(std::size_t index) {
  MessageHistory& message = seen_.messages[index];
  message.send_started_ms = seen_.since_start(RaceClock::now());
  const SendResult sent = run_send(home_, agent_name_, message.token, setup_.product,
                                   static_cast<unsigned>(index) + 1, setup_.keep_send_and_hook_output);
  message.send_done_ms = seen_.since_start(RaceClock::now());
  message.send_end = sent.end();
  message.send_error = text::decode_utf8_lossy(sent.stderr_bytes);
  message.send_error_dropped = sent.stderr_dropped;
}

// Sender `sender` (from 1) of K sends messages sender, sender + K, ... one after the other.
void Sends::send_share(unsigned sender) noexcept {
  try {
    // A failure report of this thread would go to standard error, not to the run's
    // capture: the panic travels to the run's thread and is reported there.
    const std::optional<Panic> panic = run_catching_panic([&] {
      for (std::size_t index = sender - 1; index < seen_.messages.size(); index += setup_.plan.senders) {
        send_one(index);
        const std::lock_guard lock(mutex_);
        first_done_ = true;
        changed_.notify_all();
      }
    });
    if (panic) {
      const std::lock_guard lock(mutex_);
      if (!panic_ && !error_) panic_ = panic;
    }
  } catch (...) {
    const std::lock_guard lock(mutex_);
    if (!panic_ && !error_) error_ = std::current_exception();
  }
  const std::lock_guard lock(mutex_);
  first_done_ = true;  // a sender that stopped early must not hold the hook checks
  changed_.notify_all();
}

void Sends::wait_first() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return first_done_; });
}

void Sends::finish() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  if (error_) std::rethrow_exception(error_);
  if (panic_) {
    if (panic_->has_text()) panic(panic_->text());
    panic_with_other(panic_->type_name());
  }
}

}  // namespace skorrel::detail
