// Machine tags: an upper-case word and a colon at the start of a message
// ("PASSWORD_NEEDED:This backup is protected. Enter its password."). The
// interface reads the tag to choose what to do (ask for the password, offer
// the printer settings) and shows the rest. The wire form of each tag is
// written once, in kMessageTags; every message that carries one is built
// with tagged() and every reader tests it with has_tag(). The interface's
// copy of the table is ui/src/shared/messageTags.ts. Constant data, safe
// from any thread.
#pragma once
#include <string>
#include <string_view>

namespace tillane {

enum class MessageTag {
  PasswordNeeded,  // a protected backup was opened without its password
  NoPrinter,       // no receipt printer is chosen
  RxRequired,      // the bill needs a prescription or a pharmacist's word
  Allergy,         // the customer is allergic to a line's product
  Serials,         // a serialised line lacks its serial numbers
  Stock,           // not enough stock to sell
  NotEnough,       // batch choice: "NOT_ENOUGH:{usable}", read by the sale
};

struct MessageTagEntry {
  MessageTag tag;
  std::string_view wire;
};

inline constexpr MessageTagEntry kMessageTags[] = {
    {MessageTag::PasswordNeeded, "PASSWORD_NEEDED"},
    {MessageTag::NoPrinter, "NO_PRINTER"},
    {MessageTag::RxRequired, "RX_REQUIRED"},
    {MessageTag::Allergy, "ALLERGY"},
    {MessageTag::Serials, "SERIALS"},
    {MessageTag::Stock, "STOCK"},
    {MessageTag::NotEnough, "NOT_ENOUGH"},
};

// The tag as it travels, without the colon.
constexpr std::string_view tag_wire(MessageTag t) {
  for (const auto& e : kMessageTags)
    if (e.tag == t) return e.wire;
  return {};
}

// "TAG:" followed by the text as it stands (no space is added).
inline std::string tagged(MessageTag t, std::string_view text) {
  std::string out(tag_wire(t));
  out += ':';
  out += text;
  return out;
}

// True when the message starts with "TAG:".
inline bool has_tag(std::string_view message, MessageTag t) {
  std::string_view w = tag_wire(t);
  return message.size() > w.size() && message.starts_with(w) && message[w.size()] == ':';
}

// The message after "TAG:"; the whole message when it has no such tag.
inline std::string_view untagged(std::string_view message, MessageTag t) {
  return has_tag(message, t) ? message.substr(tag_wire(t).size() + 1) : message;
}

}  // namespace tillane
