#pragma once
// Registry values that every process of the system reads (the user's shell folders, the program that
// opens a link scheme), changed by a test for a scope. Each value's setting from before the first
// change is recorded in a file beside the user's profile before the change is made, and the record is
// dropped once every change is given back. A program ended mid-way (a time-out, a crash, a Wine process
// that dies) cannot give them back itself: every program that links this puts back what such a
// record holds when it starts, so no test meets what another left.
//
// The record is held open by the program that changes the values: a program started while another
// holds it (a death test's child of a test that has changed them) leaves it to that program.

#include <windows.h>

#include <optional>
#include <string>

namespace hub::test::prefix_state {

struct Setting {
  DWORD type = REG_SZ;  // REG_SZ or REG_EXPAND_SZ
  std::wstring data;
};

// While one lives in this process, changes made through set_value are recorded (nested holds share
// one record).
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// The value's setting now; nullopt when there is none (or it is not text).
std::optional<Setting> value(HKEY root, const std::wstring& key, const std::wstring& name);
// Sets the value (nullopt deletes it), creating the key when needed. Within a Hold, what the value was
// before its first change is recorded first. Throws when the value cannot be set.
void set_value(HKEY root, const std::wstring& key, const std::wstring& name,
               const std::optional<Setting>& setting);

// Puts back what the record of a program that ended before giving its changes back holds, unless a
// live program holds the record. Every program linking this does so when it starts.
void put_back_what_an_ended_program_left();

}  // namespace hub::test::prefix_state
