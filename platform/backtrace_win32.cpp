#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/backtrace.h"
#include "platform/demangle.h"
#include "platform/detail/wide_win32.h"

namespace skorrel::platform {
namespace {

// RtlCaptureStackBackTrace takes fewer than 63 frames (skipped and captured together) on
// older systems.
constexpr DWORD MAX_FRAMES = 62;

// mingw writes its debugging information as DWARF, which the system's symbol handler
// (dbghelp) cannot read. What the linker leaves in the image file is its COFF symbol table:
// function names with their addresses, no source lines. That is what frames show.
struct Symbol {
  DWORD rva;
  std::string name;
};

class SymbolTable {
 public:
  // The table of the image file at `path`; empty when it has none (a stripped image).
  explicit SymbolTable(const std::wstring& path) { load(path); }

  // The function that holds `rva`, demangled; empty when unknown.
  std::string function_at(DWORD rva) const {
    auto after = std::upper_bound(symbols_.begin(), symbols_.end(), rva,
                                  [](DWORD value, const Symbol& symbol) { return value < symbol.rva; });
    if (after == symbols_.begin()) return {};
    return demangle((after - 1)->name);
  }

 private:
  template <typename T>
  static bool read_at(std::ifstream& file, std::uint64_t offset, T& value) {
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(reinterpret_cast<char*>(&value), sizeof value));
  }

  void load(const std::wstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    if (!file || !read_at(file, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return;
    IMAGE_NT_HEADERS64 nt{};
    if (!read_at(file, static_cast<std::uint64_t>(dos.e_lfanew), nt) || nt.Signature != IMAGE_NT_SIGNATURE) return;
    const IMAGE_FILE_HEADER& header = nt.FileHeader;
    if (header.PointerToSymbolTable == 0 || header.NumberOfSymbols == 0) return;

    std::vector<IMAGE_SECTION_HEADER> sections(header.NumberOfSections);
    const std::uint64_t section_offset = static_cast<std::uint64_t>(dos.e_lfanew) + sizeof(DWORD) +
                                         sizeof(IMAGE_FILE_HEADER) + header.SizeOfOptionalHeader;
    file.seekg(static_cast<std::streamoff>(section_offset));
    if (!file.read(reinterpret_cast<char*>(sections.data()),
                   static_cast<std::streamsize>(sections.size() * sizeof(IMAGE_SECTION_HEADER)))) {
      return;
    }

    std::vector<char> records(static_cast<std::size_t>(header.NumberOfSymbols) * IMAGE_SIZEOF_SYMBOL);
    file.seekg(header.PointerToSymbolTable);
    if (!file.read(records.data(), static_cast<std::streamsize>(records.size()))) return;
    DWORD strings_size = 0;
    if (!file.read(reinterpret_cast<char*>(&strings_size), sizeof strings_size) || strings_size < 4) return;
    std::string strings(strings_size, '\0');
    file.read(strings.data() + 4, strings_size - 4);

    for (std::size_t i = 0; i < header.NumberOfSymbols; ++i) {
      IMAGE_SYMBOL symbol;
      std::memcpy(&symbol, records.data() + i * IMAGE_SIZEOF_SYMBOL, IMAGE_SIZEOF_SYMBOL);
      const std::size_t aux = symbol.NumberOfAuxSymbols;
      const bool is_function = ISFCN(symbol.Type) && symbol.SectionNumber > 0 &&
                               static_cast<std::size_t>(symbol.SectionNumber) <= sections.size() &&
                               (symbol.StorageClass == IMAGE_SYM_CLASS_EXTERNAL ||
                                symbol.StorageClass == IMAGE_SYM_CLASS_STATIC);
      if (is_function) {
        std::string name;
        if (symbol.N.Name.Short != 0) {
          name.assign(reinterpret_cast<const char*>(symbol.N.ShortName),
                      strnlen(reinterpret_cast<const char*>(symbol.N.ShortName), 8));
        } else if (symbol.N.Name.Long < strings.size()) {
          name = strings.c_str() + symbol.N.Name.Long;
        }
        const DWORD rva = sections[static_cast<std::size_t>(symbol.SectionNumber) - 1].VirtualAddress + symbol.Value;
        symbols_.push_back(Symbol{rva, std::move(name)});
      }
      i += aux;
    }
    std::sort(symbols_.begin(), symbols_.end(), [](const Symbol& a, const Symbol& b) { return a.rva < b.rva; });
  }

  std::vector<Symbol> symbols_;
};

// Tables are read once per module, on the first backtrace that passes through it.
const SymbolTable& symbols_of(HMODULE module, const std::wstring& path) {
  static std::mutex lock;
  static std::map<HMODULE, std::unique_ptr<SymbolTable>> tables;
  std::lock_guard guard(lock);
  std::unique_ptr<SymbolTable>& table = tables[module];
  if (!table) table = std::make_unique<SymbolTable>(path);
  return *table;
}

// The function's name where the module's symbols tell it, and always the module and the
// offset into its image ("skorrel.exe+0x1a2b"), which addr2line resolves to a source line.
std::string describe(void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  // Past a thread's first frame the walk may yield values that are no return addresses;
  // the module lookup can still answer for them, but they lie outside its image.
  const auto base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
  if (reinterpret_cast<std::uintptr_t>(address) < reinterpret_cast<std::uintptr_t>(module) ||
      offset >= nt->OptionalHeader.SizeOfImage) {
    return {};
  }
  std::array<wchar_t, 32768> path{};
  const DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  const std::wstring full(path.data(), length);
  std::wstring_view name(full);
  if (const std::size_t slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) {
    name.remove_prefix(slash + 1);
  }
  char hex[2 + 16 + 1];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(offset));
  std::string where = detail::to_utf8(name) + "+" + hex;
  // A return address points past its call, possibly into the next function already.
  const std::string function = symbols_of(module, full).function_at(static_cast<DWORD>(offset - 1));
  if (function.empty()) return where;
  return function + " (" + where + ")";
}

}  // namespace

std::vector<StackFrame> capture_stack() {
  std::array<void*, MAX_FRAMES> addresses{};
  // Skip this function's own frame.
  const WORD count = ::RtlCaptureStackBackTrace(1, MAX_FRAMES - 1, addresses.data(), nullptr);
  std::vector<StackFrame> frames;
  frames.reserve(count);
  for (WORD i = 0; i < count; ++i) {
    StackFrame frame;
    frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    frame.function = describe(addresses[i]);
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace skorrel::platform
