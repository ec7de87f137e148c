#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/detail/child_process.h"
#include "platform/detail/command_line_win32.h"
#include "platform/detail/last_error_win32.h"
#include "platform/detail/wide_win32.h"
#include "platform/process.h"
#include "platform/system_info.h"

namespace skorrel::platform {
namespace {

// Owns one handle until it is handed on.
class Handle {
 public:
  Handle() noexcept = default;
  explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  bool valid() const noexcept { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const noexcept { return handle_; }
  HANDLE release() noexcept { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_ = nullptr;
};

using detail::fail;

// This process's environment with the command's removals and overrides applied.
std::wstring child_environment(const Command& command) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wstring_view(entry).size() + 1) {
      entries.emplace_back(entry);
    }
    ::FreeEnvironmentStringsW(block);
  }
  std::vector<std::wstring> remove;
  for (const std::string& name : command.remove_env) remove.push_back(detail::to_wide(name));
  std::vector<std::pair<std::wstring, std::wstring>> set;
  for (const auto& [name, value] : command.env) set.emplace_back(detail::to_wide(name), detail::to_wide(value));
  return detail::environment_block(detail::apply_environment(std::move(entries), remove, set));
}

// The system's own cmd.exe. Not one found through PATH or in the current folder, which
// could be any program of that name.
std::wstring command_interpreter(const std::string& operation) {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const UINT size = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (size == 0) fail(operation);
    // Too small a buffer gets the size needed, its terminating NUL included.
    if (size < folder.size()) {
      folder.resize(size);
      return folder + L"\\cmd.exe";
    }
    folder.resize(size);
  }
}

// What CreateProcessW is given: the program to run (empty: the first word of the line,
// searched for as the system does) and the command line.
struct ChildLine {
  std::wstring application;
  std::wstring line;
};

ChildLine child_command_line(const Command& command, const std::string& operation) {
  std::vector<std::wstring> args;
  for (const std::string& arg : command.args) args.push_back(detail::to_wide(arg));
  const std::wstring program = detail::to_wide(command.program);
  if (detail::is_batch_file(program)) {
    // Started by the system, a batch file would run in a cmd.exe handed our command line as it
    // is, whose parser would expand a %NAME% in the script's path or arguments, or run an
    // argument's "&command". Started here, everything in the line is made safe for it.
    std::wstring interpreter = command_interpreter(operation);
    std::optional<std::wstring> line = detail::make_batch_command_line(interpreter, program, args);
    if (!line) {
      throw OsError(operation,
                    "a batch file's path or argument holds a double quote or a line break, which cmd.exe cannot be "
                    "handed safely");
    }
    return {std::move(interpreter), std::move(*line)};
  }
  std::optional<std::wstring> line = detail::make_command_line(program, args);
  if (!line) throw OsError(operation, "the program name holds a double quote");
  return {std::wstring(), std::move(*line)};
}

// The standard handles given to one child. Our ends of pipes stay in this process; every
// handle the child gets is an inheritable duplicate made for this spawn alone and named in
// its explicit inheritance list, so a child started by another thread at the same time can
// never pick up a pipe end meant for this one (and keep it open past this child's end).
class ChildStdio {
 public:
  void add(Stdio mode, DWORD which, const std::string& operation) {
    const std::size_t i = count_++;
    Handle source;
    HANDLE given = nullptr;
    if (mode == Stdio::inherit) {
      given = ::GetStdHandle(which);
      if (given == INVALID_HANDLE_VALUE) given = nullptr;
    } else if (mode == Stdio::null) {
      const bool reads = which == STD_INPUT_HANDLE;
      source = Handle(::CreateFileW(L"NUL", reads ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!source.valid()) fail(operation);
      given = source.get();
    } else {
      HANDLE read_end = nullptr;
      HANDLE write_end = nullptr;
      if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) fail(operation);
      Handle read_owned(read_end);
      Handle write_owned(write_end);
      const bool child_reads = which == STD_INPUT_HANDLE;
      ours_[i] = child_reads ? std::move(write_owned) : std::move(read_owned);
      source = child_reads ? std::move(read_owned) : std::move(write_owned);
      given = source.get();
    }
    // A process without a standard handle passes none on.
    if (given == nullptr) return;
    HANDLE duplicate = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), given, ::GetCurrentProcess(), &duplicate, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
      fail(operation);
    }
    theirs_[i] = Handle(duplicate);
    inherited_.push_back(duplicate);
  }

  HANDLE theirs(std::size_t i) const noexcept { return theirs_[i].get(); }
  Handle& ours(std::size_t i) noexcept { return ours_[i]; }
  std::vector<HANDLE>& inherited() noexcept { return inherited_; }

 private:
  std::size_t count_ = 0;
  std::array<Handle, 3> ours_;
  std::array<Handle, 3> theirs_;
  std::vector<HANDLE> inherited_;
};

// PROC_THREAD_ATTRIBUTE_HANDLE_LIST for one spawn.
class InheritList {
 public:
  InheritList(std::vector<HANDLE>& handles, const std::string& operation) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) fail(operation);
    initialised_ = true;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      fail(operation);
    }
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (initialised_) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const noexcept { return list_; }

 private:
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool initialised_ = false;
};

std::int32_t exit_code_of(HANDLE process, const std::string& operation) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) fail(operation);
  // Statuses such as 0xC0000409 are negative as signed 32-bit numbers, which is how they
  // are reported.
  return static_cast<std::int32_t>(code);
}

// Wine starts a child by forking this process, and now and then the new process ends before
// it has started; Wine then fails the call with ERROR_INTERNAL_ERROR. None of the child's own
// code has run, so it is started again.
constexpr int START_ATTEMPTS = 3;

HANDLE process_of(std::intptr_t handle) noexcept { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

// Pipe -------------------------------------------------------------------------------------

std::size_t Pipe::read(char* buffer, std::size_t size) {
  if (!is_open()) throw OsError("read from pipe", ERROR_INVALID_HANDLE);
  if (size == 0) return 0;
  const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, chunk, &got, nullptr)) {
      // The writer closed its end: the end of the stream, not an error.
      if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
      fail("read from pipe");
    }
    // A successful read of nothing is a zero-length write on the other side; the end of
    // the stream comes as ERROR_BROKEN_PIPE.
    if (got > 0) return got;
  }
}

std::size_t Pipe::write(std::string_view bytes) {
  if (!is_open()) throw OsError("write to pipe", ERROR_INVALID_HANDLE);
  if (bytes.empty()) return 0;
  const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
  DWORD put = 0;
  // A reader that has gone away gives ERROR_NO_DATA or ERROR_BROKEN_PIPE here.
  if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &put, nullptr)) fail("write to pipe");
  return put;
}

void Pipe::close() noexcept {
  if (!is_open()) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = invalid;
}

// Child process ----------------------------------------------------------------------------

// No process here ends by a signal; a number from elsewhere has no name to give.
std::string signal_name(int signal) { return "signal " + std::to_string(signal); }

namespace detail {

StartedProcess start_process(const Command& command, const std::string& operation) {
  ChildLine line = child_command_line(command, operation);
  std::wstring environment = child_environment(command);

  ChildStdio stdio;
  stdio.add(command.stdin_mode, STD_INPUT_HANDLE, operation);
  stdio.add(command.stdout_mode, STD_OUTPUT_HANDLE, operation);
  stdio.add(command.stderr_mode, STD_ERROR_HANDLE, operation);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = stdio.theirs(0);
  startup.StartupInfo.hStdOutput = stdio.theirs(1);
  startup.StartupInfo.hStdError = stdio.theirs(2);
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  std::optional<InheritList> inherit;
  const bool inherits = !stdio.inherited().empty();
  if (inherits) {
    inherit.emplace(stdio.inherited(), operation);
    startup.lpAttributeList = inherit->get();
    startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    startup.StartupInfo.cb = sizeof(STARTUPINFOW);
  }

  // A tree of its own: a job object, without JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, so that
  // releasing the child ends nothing. The child starts suspended and runs only once it is in
  // the job, so that nothing it starts can be born outside it; the same for its affinity,
  // which everything it starts inherits.
  Handle job;
  if (command.own_process_tree) {
    job = Handle(::CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) fail(operation);
  }
  const bool suspended = job.valid() || command.one_processor;
  if (suspended) flags |= CREATE_SUSPENDED;

  PROCESS_INFORMATION info{};
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(line.application.empty() ? nullptr : line.application.c_str(), line.line.data(), nullptr,
                         nullptr, inherits ? TRUE : FALSE, flags, environment.data(), nullptr, &startup.StartupInfo,
                         &info)) {
      break;
    }
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == START_ATTEMPTS) fail(operation);
  }
  Handle process(info.hProcess);
  const Handle thread(info.hThread);
  // Until it is resumed the child has run nothing of its own and started nothing.
  const auto end_suspended = [&](const std::string& step) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(process.get(), 1);
    throw OsError(operation + step, static_cast<int>(error));
  };
  if (job.valid() && !::AssignProcessToJobObject(job.get(), process.get())) end_suspended("");
  if (command.one_processor) {
    // Without an answer (this process spans several processor groups) processor 0 of the
    // child's group: every group has one.
    const DWORD_PTR mask = DWORD_PTR{1} << lowest_allowed_processor().value_or(0);
    if (!::SetProcessAffinityMask(process.get(), mask)) end_suspended(": limit the child to one processor");
  }
  if (suspended && ::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) end_suspended("");

  StartedProcess started;
  started.process.handle = reinterpret_cast<std::intptr_t>(process.release());
  if (job.valid()) started.process.tree = reinterpret_cast<std::intptr_t>(job.release());
  started.id = info.dwProcessId;
  for (std::size_t i = 0; i < 3; ++i) {
    if (stdio.ours(i).valid()) started.pipes[i].emplace(reinterpret_cast<std::intptr_t>(stdio.ours(i).release()));
  }
  // `stdio` closes the child's handles here: from now on only the child holds them.
  return started;
}

void release_process(const ProcessRef& process, bool) noexcept {
  ::CloseHandle(process_of(process.handle));
  // The job was made without kill-on-close: its processes run on.
  if (process.tree != ProcessRef::none) ::CloseHandle(process_of(process.tree));
}

std::optional<ProcessEnd> wait_process(const ProcessRef& process, bool block, const std::string& operation) {
  const HANDLE handle = process_of(process.handle);
  const DWORD state = ::WaitForSingleObject(handle, block ? INFINITE : 0);
  if (state == WAIT_TIMEOUT && !block) return std::nullopt;
  if (state != WAIT_OBJECT_0) fail(operation);
  // No signals: every end, a termination included, leaves an exit status.
  return ProcessEnd{exit_code_of(handle, operation), std::nullopt};
}

void kill_process(const ProcessRef& process, bool end_seen, const std::string& operation) {
  // Our handle keeps the job object itself, so it names our child's tree however long ago
  // the child ended.
  if (process.tree != ProcessRef::none && ::TerminateJobObject(process_of(process.tree), 1)) return;
  if (end_seen) return;
  const HANDLE handle = process_of(process.handle);
  if (::TerminateProcess(handle, 1)) return;
  const DWORD error = ::GetLastError();
  // Terminating a process that has ended already fails (access denied); that is no error.
  if (::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return;
  throw OsError(operation, static_cast<int>(error));
}

int no_process_error() noexcept { return ERROR_INVALID_HANDLE; }

}  // namespace detail
}  // namespace skorrel::platform
