#pragma once
// Deliberate misbehaviour for testing the test: the environment variable MORV_FAULT makes
// one invocation of the stand-in break the product contract in a chosen way. Every
// invocation reads it anew; absent or empty means correct behaviour. An unknown value is a
// usage error (status 2, with a message naming the value and the known modes; the hook
// check reports it and still exits 0). Under the faults
// that change how the listener prints (stream_twice, crlf, no_line_end, invalid_utf8,
// odd_chars) the hook check delivers nothing, so the outcome does not depend on timing.
//
//   both                a message reaches both paths: neither the listener nor the hook
//                       check claims; each prints every pending message (the listener
//                       prints each one once) and leaves it in the inbox
//   neither             send accepts the body (status 0) and drops it: nobody delivers it
//   stream_twice        the listener prints every message it claims twice
//   hook_only           the listener never claims (a "slow" listener): only the hook
//                       check delivers
//   send_fails          send reads its input, writes "morv: send refused: disk on fire" to
//                       standard error and exits 3
//   send_fails_control  the same, with control bytes in the line: "morv: send refused:",
//                       then DEL (0x7F), ESC "[31m", BEL (0x07), a tab, a form feed and
//                       "red", then CR LF
//   hook_exit1          the hook check reads its input and exits 1, delivering nothing
//   hook_twice          the hook check prints every message it claims twice
//   no_info             the listener never writes info.json and otherwise runs as usual
//   info_not_json       the listener's info.json is not a JSON document
//   session_not_string  info.json's session_id is the number 42
//   session_null        info.json's session_id is null
//   session_missing     info.json has no session_id member
//   ignore_stop         the listener ignores stop requests and stop returns at once; the
//                       listener still ends when its agent directory disappears
//   listener_dies       the listener exits with status 0 right after writing info.json
//   crlf                the listener ends its lines with CR LF
//   no_line_end         the listener prints bodies without any line end
//   invalid_utf8        before its first message the listener prints the line "before",
//                       then a line of the byte 0xFF followed by the body; later messages
//                       are printed as usual
//   odd_chars           the listener prints every message as
//                       "tab\there \"quoted\" back\\slash " followed by the body
//   stderr_flood        the listener writes 1 MiB to standard error after writing
//                       info.json, then runs as usual (a caller must not leave that
//                       stream in a pipe nobody reads)
//   stream_flood        the listener writes STREAM_FLOOD_BYTES of filler lines to standard
//                       output after writing info.json, then runs as usual
//   long_line           the listener writes LONG_LINE_BYTES of filler without a line end
//                       after writing info.json, then runs as usual: the first message it
//                       prints ends that line
//   listener_dies_at_once  the listener exits with status 1 before it writes anything,
//                       info.json included, but "the listener dies at once" to standard error
//   send_skips_input    send exits 0 without reading its standard input; the message is lost
//   hook_skips_input    the listener's session id is LONG_SESSION_BYTES long, so a hook
//                       payload carrying it outgrows a pipe buffer, and the hook check exits
//                       0 without reading its standard input
//   hook_hangs          the hook check reads its input and then never ends
//   print_then_claim    the listener prints each message it finds in the inbox (reading it
//                       there) and only then claims it, by one rename right after the
//                       flushed write; a claim that finds the message gone is passed over
//                       silently. The hook check is sound. Exactly-once breaks only when a
//                       hook check claims the message in the microseconds between the
//                       listener's print and its rename (both deliver it: duplicated), so a
//                       race with its own timing almost always passes; a delay injected
//                       into the listener's rename (rename, renameat, renameat2) widens the
//                       window until a hook check falls into it
//   hook_print_then_claim  the same on the hook check's side: it reads each pending
//                       message, prints it, flushes, and only then claims it; a claim the
//                       listener won is ignored. The listener is sound. Exactly-once breaks
//                       only when the listener claims the message in the microseconds
//                       between the hook check's print and its rename (duplicated); a delay
//                       injected into the hook check's rename widens the window
//   shared_tmp          send writes every message to one fixed temporary file of its agent,
//                       tmp/send.tmp, before renaming it into the inbox, so sends at once
//                       spoil each other: one send's rename may carry off the other's body
//                       (or a mix of both), and the other's rename then finds nothing and is
//                       passed over: that send still exits 0 and its message is lost. Any
//                       other failure fails the send as usual (status 1). One send at a time
//                       is delivered as by the sound stand-in
//   hook_first_only     the hook check claims every pending message of its agent, as the
//                       sound one does, but prints only the first it claims (the oldest);
//                       the others are deleted unprinted (lost). The listener is sound
//   guarded_print_then_claim  print_then_claim behind a busy mark: for each pending message
//                       the listener creates claimed/<name>.busy (an openat with O_CREAT on
//                       that path) before it reads the message from the inbox, prints it,
//                       claims it by one rename and then deletes the mark (an unlink of that
//                       path, before the claim's). The hook check looks for each pending
//                       message's mark by a call of its own (access, or faccessat; on
//                       Windows GetFileAttributesW), passes over a marked message and claims
//                       the others by rename before it prints, as the sound one does.
//                       Exactly-once breaks only when a hook check finds no mark, having
//                       looked before the listener made it, and yet renames after the
//                       listener's print and before the listener's rename (both deliver it:
//                       duplicated). One injected delay alone leaves that window at
//                       microseconds: a delay on the listener's rename keeps the mark in
//                       place while the message waits, and one on the hook check's rename
//                       lets the listener's prompt claim win. Both together open it:
//                       listener:rename:delay=60 with hook-check:rename:delay=30 (or
//                       hook-check:access:delay-exit=30) duplicates a hook check that looks
//                       in the 30 ms before the listener marks the message, as one with a
//                       hook delay near 0 does
//   redeliver_claims    at-least-once instead of exactly-once: on each pulse, before the
//                       inbox, the listener takes over every claim in claimed/ whose
//                       claimant has ended (a listener by its alive mark's process, a hook
//                       check by the process id that its claimant id carries under this
//                       fault; see left_claims.h), oldest first: it renames the claim to one
//                       of its own, prints it and deletes it, then runs as the sound listener.
//                       A message whose claimant (listener or hook check) died after its
//                       claim and before its print is delivered by a running listener (once:
//                       the sound stand-in loses it); one whose claimant died after its print
//                       and before the claim's removal is delivered again (duplicated). A
//                       killed listener's claims wait for the next listener
//   hook_flood          the hook check writes HOOK_FLOOD_BYTES of filler lines to standard
//                       output before it delivers, then runs as usual (a caller must read its
//                       output to the end without holding all of it)
//   send_stderr_flood   send reads its input, writes SEND_STDERR_FLOOD_BYTES of filler lines
//                       to standard error, then runs as usual
//
// Timing faults, written NAME:MS with a window of MS milliseconds (0 to 60000). Each
// breaks exactly-once only when the hook check runs inside its window, so a race whose hook
// check comes later than the window passes, and a sweep of the hook check's delay finds it:
//   claim_late:MS       the listener prints a message as soon as it sees it and removes it
//                       from the inbox only MS ms later (a copy, then a delete, instead of
//                       one rename): a hook check in between delivers it too (duplicated)
//   hook_early:MS       the hook check prints the pending messages younger than MS ms
//                       without claiming them, racing ahead of the listener's claim: when the
//                       listener claims one afterwards, both deliver (duplicated). The
//                       listener claims within one pulse, so the window shows whole with a
//                       pulse interval above MS
//   drop_race:MS        the listener holds each message it claims for MS ms before printing
//                       it; a hook check inside that hold removes the held claim, taking it
//                       for delivered, and prints nothing, and the listener, its claim gone,
//                       prints nothing either (lost)

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morv {

enum class Fault {
  none,
  both,
  neither,
  stream_twice,
  hook_only,
  send_fails,
  send_fails_control,
  hook_exit1,
  hook_twice,
  no_info,
  info_not_json,
  session_not_string,
  session_null,
  session_missing,
  ignore_stop,
  listener_dies,
  crlf,
  no_line_end,
  invalid_utf8,
  odd_chars,
  stderr_flood,
  stream_flood,
  long_line,
  listener_dies_at_once,
  send_skips_input,
  hook_skips_input,
  hook_hangs,
  print_then_claim,
  hook_print_then_claim,
  shared_tmp,
  hook_first_only,
  guarded_print_then_claim,
  redeliver_claims,
  hook_flood,
  send_stderr_flood,
  claim_late,
  hook_early,
  drop_race,
};

// A fault and, for the timing faults, its window.
struct FaultSetting {
  Fault fault = Fault::none;
  std::chrono::milliseconds window{0};

  friend bool operator==(const FaultSetting&, const FaultSetting&) = default;
};

inline constexpr std::chrono::milliseconds MAX_FAULT_WINDOW{60'000};

// Sizes of the oversized outputs, for callers that must hold them.
inline constexpr std::size_t STREAM_FLOOD_BYTES = 200'000'000;
inline constexpr std::size_t LONG_LINE_BYTES = 20'000'000;
inline constexpr std::size_t HOOK_FLOOD_BYTES = 300'000'000;
inline constexpr std::size_t SEND_STDERR_FLOOD_BYTES = 300'000'000;
// Above a pipe buffer (64 KiB on Linux), below the size limit of one environment variable
// (128 KiB), since the session also travels as MORV_SESSION_ID.
inline constexpr std::size_t LONG_SESSION_BYTES = 100'000;

// The fault named by `value`; an empty value is Fault::none; unknown names, a timing fault
// without its window or with a malformed one, and a window after any other name give
// nothing.
std::optional<FaultSetting> parse_fault(std::string_view value);

// MORV_FAULT of this process, parsed: Fault::none when unset, nothing when unknown.
std::optional<FaultSetting> fault_from_environment();

// The complaint about a MORV_FAULT value that parse_fault refused: the value and every
// known mode.
std::string unknown_fault_message(std::string_view value);

}  // namespace morv
