/*
 * Answers the same questions through the Win32 API: what a handle, thread or process reports about
 * itself, and which codes the system uses for failures and forced ends. Each function stands alone
 * and shares no state. Failed queries come back as false, zero or an empty result.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "os_probe.h"

namespace skorrel::testing {

// TerminateProcess is given status 1.
std::int32_t killed_exit_code() { return 1; }
// STATUS_STACK_BUFFER_OVERRUN, read as a signed 32-bit number.
std::int32_t fast_fail_exit_code() { return static_cast<std::int32_t>(0xC0000409u); }

bool is_broken_pipe_error(int code) { return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE; }

bool is_inheritable(const platform::Pipe& pipe) {
  DWORD flags = 0;
  if (!::GetHandleInformation(reinterpret_cast<HANDLE>(pipe.native_handle()), &flags)) return false;
  return (flags & HANDLE_FLAG_INHERIT) != 0;
}

std::size_t current_stack_reservation() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  // The limits span the whole reserved range, not just the pages committed so far.
  return static_cast<std::size_t>(high - low);
}

std::string system_thread_name() {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time because older Windows versions lack this export; a direct import would
  // keep the program from loading there.
  const auto get = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get == nullptr) return {};
  PWSTR text = nullptr;
  if (FAILED(get(::GetCurrentThread(), &text)) || text == nullptr) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // Passing -1 makes the length count the terminator: "ab" gives 3, and the resize below cuts it
  // to 2. A failed conversion gives 0, so one character is allocated for that resize to remove,
  // leaving an empty name.
  std::string name(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
  if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, name.data(), length, nullptr, nullptr);
  name.resize(name.size() - 1);
  ::LocalFree(text);
  return name;
}

std::vector<unsigned> allowed_processors() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  std::vector<unsigned> processors;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) return processors;
  // Bit n of the mask stands for processor n, so the result is in ascending order.
  for (unsigned bit = 0; bit < sizeof process_mask * 8; ++bit) {
    if ((process_mask >> bit) & 1) processors.push_back(bit);
  }
  return processors;
}

void set_last_os_error(int code) { ::SetLastError(static_cast<DWORD>(code)); }

FileErrors file_errors() {
  return FileErrors{ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_ALREADY_EXISTS,
                    ERROR_ALREADY_EXISTS};
}

std::size_t read_stdin(char* buffer, std::size_t size) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count. Without the cap, a size of 4 GiB would be cast to 0 and look
  // like the end of input.
  const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  // The null device and a closed pipe both end the input.
  if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, chunk, &got, nullptr)) return 0;
  return got;
}

}  // namespace skorrel::testing
