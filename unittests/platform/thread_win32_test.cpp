// Tests platform/thread_win32.cpp.

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/thread.h"

namespace skorrel::platform {
namespace {

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// The name the system keeps for the calling thread; nothing where it keeps none.
std::optional<std::wstring> system_thread_name() {
  const auto get = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get == nullptr) return std::nullopt;
  PWSTR text = nullptr;
  if (FAILED(get(::GetCurrentThread(), &text)) || text == nullptr) return std::nullopt;
  std::wstring name(text);
  ::LocalFree(text);
  return name;
}

TEST(ThreadWin32, KeepsTheExactNameAndTellsTheSystem) {
  const std::string name = "stream_and_hook_check_deliver_exactly_once \xc3\xa9";
  std::optional<std::string> seen;
  std::optional<std::wstring> system_name;
  bool main_thread = true;
  Thread thread = Thread::spawn(name, 2 * 1024 * 1024, [&] {
    if (const auto current = current_thread_name()) seen = std::string(*current);
    system_name = system_thread_name();
    main_thread = is_main_thread();
  });
  EXPECT_FALSE(thread.join());
  EXPECT_EQ(seen, name);
  EXPECT_FALSE(main_thread);
  if (system_name) {
    EXPECT_EQ(*system_name, L"stream_and_hook_check_deliver_exactly_once \u00e9");
  }
  EXPECT_EQ(current_thread_name(), std::nullopt);
}

TEST(ThreadWin32, StackReservationIsHonoured) {
  for (const std::size_t requested : {std::size_t{64 * 1024}, std::size_t{2 * 1024 * 1024},
                                      std::size_t{16 * 1024 * 1024}}) {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    Thread thread = Thread::spawn("stack", requested, [&] { ::GetCurrentThreadStackLimits(&low, &high); });
    thread.join();
    EXPECT_GE(high - low, requested) << requested;
  }
}

TEST(ThreadWin32, JoinTellsAnEscapedException) {
  Thread thread = Thread::spawn("throws", 0, [] { throw std::runtime_error("escaped"); });
  EXPECT_TRUE(thread.join());
  EXPECT_FALSE(thread.joinable());
  EXPECT_THROW(thread.join(), OsError);
}

TEST(ThreadWin32, DetachedThreadRunsOn) {
  HANDLE finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    Thread thread = Thread::spawn("detached", 0, [finished] { ::SetEvent(finished); });
  }
  EXPECT_EQ(::WaitForSingleObject(finished, INFINITE), WAIT_OBJECT_0);
  ::CloseHandle(finished);
}

TEST(ThreadWin32, TheMainThreadIsKnown) { EXPECT_TRUE(is_main_thread()); }

}  // namespace
}  // namespace skorrel::platform
