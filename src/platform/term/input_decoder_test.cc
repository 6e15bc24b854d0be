#include "platform/term/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::term {
namespace {

using Kind = TermKey::Kind;

TermKey key(Kind kind, uint8_t mods = 0, int fn = 0, uint8_t event = EVENT_PRESS) {
  TermKey k;
  k.kind = kind;
  k.mods = mods;
  k.fn = fn;
  k.event = event;
  return k;
}
TermKey ch(uint32_t c, uint8_t mods = 0, uint8_t event = EVENT_PRESS) {
  TermKey k = key(Kind::Char, mods, 0, event);
  k.ch = c;
  return k;
}
TermKey fkey(int n, uint8_t mods = 0, uint8_t event = EVENT_PRESS) { return key(Kind::F, mods, n, event); }

std::vector<TermKey> decode(std::string_view bytes, bool expire = true) {
  InputDecoder d;
  d.feed(bytes);
  if (expire) d.expire();
  std::vector<TermKey> out;
  TermKey k;
  while (d.next(k)) out.push_back(k);
  return out;
}

std::string describe(const std::vector<TermKey>& keys) {
  std::string s;
  for (const auto& k : keys) s += "[" + describe_key(k) + "]";
  return s;
}

constexpr uint8_t S = MOD_SHIFT, A = MOD_ALT, C = MOD_CTRL;

struct Case {
  const char* bytes;
  std::vector<TermKey> keys;
};

TEST(InputDecoder, DecodesTheSequencesTerminalsSend) {
  const Case cases[] = {
      // function keys, every form
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {fkey(1), fkey(2), fkey(3), fkey(4)}},
      {"\x1b[[A\x1b[[E", {fkey(1), fkey(5)}},                    // Linux console
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {fkey(1), fkey(2), fkey(3), fkey(4)}},  // rxvt
      // rxvt's modifier forms; the key after them is not swallowed
      {"\x1b[7$\x1b[8^\x1b[3$\x1b[5^\x1b[2@x",
       {key(Kind::Home, S), key(Kind::End, C), key(Kind::Del, S), key(Kind::PgUp, C),
        key(Kind::Ins, C | S), ch('x')}},
      {"\x1b[23$\x1b[15^", {fkey(11, S), fkey(5, C)}},
      {"\x1b[d\x1b[c\x1bOd\x1bOa", {key(Kind::Left, S), key(Kind::Right, S), key(Kind::Left, C), key(Kind::Up, C)}},
      {"\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", {fkey(5), fkey(6), fkey(10), fkey(11), fkey(12)}},
      {"\x1b[1;2P\x1b[1;5Q\x1b[1;2R\x1b[1;3S", {fkey(1, S), fkey(2, C), fkey(3, S), fkey(4, A)}},
      {"\x1b[15;2~\x1b[21;5~\x1b[17;6~\x1b[18;7~", {fkey(5, S), fkey(10, C), fkey(6, C | S), fkey(7, C | A)}},
      {"\x1b[P\x1b[Q\x1b[S", {fkey(1), fkey(2), fkey(4)}},        // kitty without modifiers
      {"\x1bO2P", {fkey(1, S)}},                                   // old xterm
      // cursor keys
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {key(Kind::Up), key(Kind::Down), key(Kind::Right), key(Kind::Left)}},
      {"\x1bOA\x1bOD", {key(Kind::Up), key(Kind::Left)}},
      {"\x1b[1;5A\x1b[1;2D", {key(Kind::Up, C), key(Kind::Left, S)}},
      // Home and End in every form
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {key(Kind::Home), key(Kind::End), key(Kind::Home), key(Kind::End)}},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {key(Kind::Home), key(Kind::End), key(Kind::Home), key(Kind::End)}},
      {"\x1b[1;5H", {key(Kind::Home, C)}},
      // the editing block
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {key(Kind::Ins), key(Kind::Del), key(Kind::PgUp), key(Kind::PgDn)}},
      {"\x1b[3;5~\x1b[6;2~", {key(Kind::Del, C), key(Kind::PgDn, S)}},
      {"\x1b[Z", {key(Kind::Tab, S)}},
      // control bytes
      {"\r\t\x7f\x08", {key(Kind::Enter), key(Kind::Tab), key(Kind::Backspace), key(Kind::Backspace)}},
      {"\n", {ch('j', C)}},  // LF is CTRL+J; Enter sends CR
      // a capital letter comes with SHIFT
      {"aZ\x1bS", {ch('a'), ch('Z', S), ch('S', S | A)}},
      // xterm's modifyOtherKeys and tmux's extended keys, both of their forms
      {"\x1b[27;2;13~\x1b[27;5;13~\x1b[27;5;9~\x1b[27;2;65~\x1b[27;5;97~x",
       {key(Kind::Enter, S), key(Kind::Enter, C), key(Kind::Tab, C), ch('A', S), ch('a', C), ch('x')}},
      {"\x1b[13;2u\x1b[13;5u\x1b[27;3;27~", {key(Kind::Enter, S), key(Kind::Enter, C), key(Kind::Esc, A)}},
      {"\x01\x1a\x03", {ch('a', C), ch('z', C), ch('c', C)}},
      {"\x1c\x1d", {ch('\\', C), ch(']', C)}},
      // Alt as ESC prefix
      {"\x1bx\x1bX\x1b\x01\x1b\r", {ch('x', A), ch('X', S | A), ch('a', C | A), key(Kind::Enter, A)}},
      {"\x1b\x1b[A", {key(Kind::Up, A)}},
      {"\x1b\xc3\xa9", {ch(0xE9, A)}},
      // text
      {"a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80", {ch('a'), ch(0xE9), ch(0x3042), ch(0x1F600)}},
      {"\xff" "b\xe3\x81" "c", {ch('b'), ch('c')}},  // broken UTF-8 is dropped, the rest kept
      // focus
      {"\x1b[O\x1b[I", {key(Kind::FocusLost), key(Kind::FocusGained)}},
      // lone ESCs
      {"\x1b", {key(Kind::Esc)}},
      {"\x1b\x1b", {key(Kind::Esc), key(Kind::Esc)}},
      // unknown sequences are swallowed whole
      {"\x1b[200~x", {ch('x')}},
      {"\x1b[?1;2cx", {ch('x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(describe(decode(c.bytes)), describe(c.keys));
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
  EXPECT_EQ(decode(std::string_view("\0", 1)), std::vector<TermKey>{ch(' ', C)});
}

TEST(InputDecoder, DecodesKittyEvents) {
  const Case cases[] = {
      {"\x1b[97u", {ch('a')}},
      {"\x1b[97;5u", {ch('a', C)}},
      {"\x1b[97:65;6u", {ch('a', C | S)}},             // CTRL+letter stays lower case
      {"\x1b[97;2u", {ch('A', S)}},                    // no text: a letter is shifted here
      {"\x1b[49:33;2u", {ch('!', S)}},                 // the shifted key
      {"\x1b[49;2;33u", {ch('!', S)}},                 // the associated text
      {"\x1b[97;65u", {ch('A', 0)}},                   // Caps Lock (64) is not a modifier
      {"\x1b[97;1:3u", {ch('a', 0, EVENT_RELEASE)}},
      {"\x1b[97;1:2u", {ch('a', 0, EVENT_REPEAT)}},
      {"\x1b[27u\x1b[13u\x1b[9u\x1b[127u", {key(Kind::Esc), key(Kind::Enter), key(Kind::Tab), key(Kind::Backspace)}},
      {"\x1b[57362u\x1b[57361u", {key(Kind::Pause), key(Kind::PrintScreen)}},
      {"\x1b[57362;1:3u", {key(Kind::Pause, 0, 0, EVENT_RELEASE)}},
      {"\x1b[15;1:3~", {fkey(5, 0, EVENT_RELEASE)}},
      {"\x1b[1;5:3P", {fkey(1, C, EVENT_RELEASE)}},
      {"\x1b[13~", {fkey(3)}},
      {"\x1b[57399u\x1b[57414u\x1b[57419u", {ch('0'), key(Kind::Enter), key(Kind::Up)}},
      {"\x1b[57358u\x1b[57376u", {}},                  // Caps Lock, F13: not ours
      {"\x1b[u", {}},                                  // restore cursor, not a key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(describe(decode(c.bytes)), describe(c.keys));
  }
}

TEST(InputDecoder, TracksHeldModifiersFromKittyModifierKeys) {
  InputDecoder d;
  struct Step {
    const char* bytes;
    uint8_t held;
  } steps[] = {
      {"\x1b[57441u", S},              // left Shift down (kitty 0.26: mods before the event)
      {"\x1b[57447;2u", S},            // right Shift down too (newer kitty: mods include it)
      {"\x1b[57441;2:3u", S},          // left up: right still held
      {"\x1b[57442;2u", S | C},        // left Ctrl
      {"\x1b[57447;6:3u", C},          // right Shift up
      {"\x1b[57443;5u", C | A},        // left Alt
      {"\x1b[O", 0},                   // focus lost: nothing is held any more
      {"\x1b[57449u", A},              // right Alt
      {"\x1b[97u", 0},                 // a key without modifiers: a lost release is healed
      {"\x1b[57453u", A},              // AltGr counts as Alt
      {"\x1b[57453;1:3u", 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::PrintToString(std::string(s.bytes)));
    d.feed(s.bytes);
    EXPECT_EQ(d.kitty_held(), s.held);
  }
  TermKey k;
  ASSERT_TRUE(d.next(k));
  EXPECT_EQ(k.kind, Kind::Modifier);
  EXPECT_EQ(k.fn, MOD_SHIFT);
  EXPECT_EQ(k.ch, 57441u);
  EXPECT_EQ(k.event, EVENT_PRESS);
}

TEST(InputDecoder, WaitsForTheRestOfASequenceUntilItExpires) {
  InputDecoder d;
  TermKey k;
  // A sequence split across reads is put together.
  for (const char* part : {"\x1b", "[", "1", "5;", "5", "~"}) {
    EXPECT_FALSE(d.next(k));
    d.feed(part);
  }
  ASSERT_TRUE(d.next(k));
  EXPECT_EQ(k, fkey(5, C));
  EXPECT_FALSE(d.has_partial());
  // A lone ESC is held until the wait runs out, then it is Esc.
  d.feed("\x1b");
  EXPECT_TRUE(d.has_partial());
  EXPECT_FALSE(d.next(k));
  d.expire();
  ASSERT_TRUE(d.next(k));
  EXPECT_EQ(k, key(Kind::Esc));
  // A half sequence that times out is dropped, and what follows is read normally.
  d.feed("\x1b[1;");
  d.expire();
  d.feed("z");
  ASSERT_TRUE(d.next(k));
  EXPECT_EQ(k, ch('z'));
  EXPECT_FALSE(d.next(k));
  // Half a UTF-8 character waits as well.
  d.feed("\xe3\x81");
  EXPECT_FALSE(d.next(k));
  d.feed("\x82");
  ASSERT_TRUE(d.next(k));
  EXPECT_EQ(k, ch(0x3042));
}

// Line noise longer than any sequence a terminal sends is swallowed whole, up to its final
// byte, also when its tail comes in later reads; numbers too large for any parameter stop
// growing instead of overflowing.
TEST(InputDecoder, OverlongSequencesAreSwallowedWhole) {
  const std::string digits(300, '1');
  const std::string params = [] {
    std::string p;
    for (int i = 0; i < 100; ++i) p += "12;";
    return p;
  }();
  struct Split {
    const char* what;
    std::vector<std::string> parts;
    std::vector<TermKey> keys;
  } cases[] = {
      {"CSI of digits", {"\x1b[" + digits + "~x"}, {ch('x')}},
      {"CSI of parameters", {"\x1b[" + params + "Ay"}, {ch('y')}},
      {"CSI, tail in a later read", {"\x1b[" + digits, "2;3", "5~z"}, {ch('z')}},
      {"CSI, intermediates", {"\x1b[" + digits + " !\"#$%&'()*+,-./~q"}, {ch('q')}},
      {"CSI cut by a control byte", {"\x1b[" + digits, "\r"}, {key(Kind::Enter)}},
      {"CSI cut by ESC", {"\x1b[" + digits, "\x1b[A"}, {key(Kind::Up)}},
      {"ESC O of digits", {"\x1bO" + digits + "Pw"}, {ch('w')}},
      {"ESC O, tail in a later read", {"\x1bO" + digits, "999", "Pv"}, {ch('v')}},
      // Large numbers, still in a sequence of sane length: no overflow, the sequence is read.
      {"CSI huge number", {"\x1b[1;999999999999999999999P"}, {}},
      {"ESC O huge number", {"\x1bO999999999999999999999Pu"}, {}},
      // A kitty key number that is no character.
      {"kitty key beyond Unicode", {"\x1b[5344153344u\x1b[55296ut"}, {ch('t')}},
      {"kitty text beyond Unicode", {"\x1b[97;1;2000000us"}, {ch('s')}},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.what);
    InputDecoder d;
    for (const std::string& p : c.parts) d.feed(p);
    std::vector<TermKey> out;
    TermKey k;
    while (d.next(k)) out.push_back(k);
    if (c.keys.empty()) {
      // Whatever key the number makes, the text after it is the last key.
      ASSERT_FALSE(out.empty());
      if (c.parts[0].back() == 'u') {
        EXPECT_EQ(ch('u'), out.back()) << describe(out);
      }
      EXPECT_LE(out.size(), 2u) << describe(out);
    } else {
      EXPECT_EQ(describe(c.keys), describe(out));
    }
    EXPECT_FALSE(d.has_partial());
  }
}

TEST(InputDecoder, TakesTerminalRepliesOutOfTheKeys) {
  InputDecoder d;
  d.expect_cursor_report(true);
  d.feed("\x1b[2;3R\x1b[?1u\x1b[?62;22c");
  TermKey k;
  EXPECT_FALSE(d.next(k));
  EXPECT_EQ(d.replies().cpr_row, 2);
  EXPECT_EQ(d.replies().cpr_col, 3);
  EXPECT_TRUE(d.replies().kitty_flags_seen);
  EXPECT_EQ(d.replies().kitty_flags, 1);
  EXPECT_TRUE(d.replies().da1_seen);
  // At row 1 a report cannot be told from Shift+F3: it is the key, even while a report is awaited.
  d.feed("\x1b[1;2R");
  ASSERT_TRUE(d.next(k));
  EXPECT_EQ(k, fkey(3, S));
  // Outside a probe a report-shaped sequence is never taken for a position.
  d.expect_cursor_report(false);
  d.replies() = TerminalReplies{};
  d.feed("\x1b[5;7R");
  EXPECT_FALSE(d.next(k));
  EXPECT_EQ(d.replies().cpr_row, 0);
}

TEST(InputDecoder, LinuxConsoleShiftedFunctionKeys) {
  InputDecoder d;
  d.set_linux_console(true);
  d.feed("\x1b[25~\x1b[34~\x1b[23~");
  TermKey k;
  ASSERT_TRUE(d.next(k));
  EXPECT_EQ(k, fkey(3, S));
  ASSERT_TRUE(d.next(k));
  EXPECT_EQ(k, fkey(10, S));
  ASSERT_TRUE(d.next(k));
  EXPECT_EQ(k, fkey(11));  // Shift+F1 or F11: the console's shift state decides (Terminal)
}

// encode_key and the decoder agree on every key both encodings can express.
TEST(InputDecoder, RoundTripsEncodedKeys) {
  std::vector<TermKey> keys;
  for (uint8_t mods : {uint8_t(0), S, C, A, uint8_t(C | S), uint8_t(C | A), uint8_t(S | A | C)}) {
    for (int n = 1; n <= 12; ++n) keys.push_back(fkey(n, mods));
    for (Kind k : {Kind::Up, Kind::Down, Kind::Left, Kind::Right, Kind::Home, Kind::End, Kind::PgUp,
                   Kind::PgDn, Kind::Ins, Kind::Del})
      keys.push_back(key(k, mods));
  }
  for (uint8_t mods : {uint8_t(0), A}) {
    keys.push_back(ch('Z', static_cast<uint8_t>(mods | S)));
    for (uint32_t c : {uint32_t('a'), uint32_t('~'), uint32_t(' '), uint32_t(0xE9),
                       uint32_t(0x3042), uint32_t(0x1F600)})
      keys.push_back(ch(c, mods));
    for (Kind k : {Kind::Enter, Kind::Tab, Kind::Backspace, Kind::Esc}) keys.push_back(key(k, mods));
  }
  for (char c = 'a'; c <= 'z'; ++c) keys.push_back(ch(static_cast<uint32_t>(c), C));
  keys.push_back(ch('a', C | A));
  keys.push_back(key(Kind::Tab, S));
  keys.push_back(key(Kind::FocusLost));
  keys.push_back(key(Kind::FocusGained));

  for (bool kitty : {false, true}) {
    std::vector<TermKey> all = keys;
    if (kitty) {
      for (Kind k : {Kind::Pause, Kind::PrintScreen, Kind::Esc, Kind::Enter}) {
        all.push_back(key(k, 0, 0, EVENT_RELEASE));
        all.push_back(key(k, C, 0, EVENT_REPEAT));
      }
      all.push_back(fkey(5, 0, EVENT_RELEASE));
      all.push_back(fkey(1, S, EVENT_REPEAT));
      all.push_back(ch('A', S));
      all.push_back(ch('q', 0, EVENT_RELEASE));
      TermKey shift = key(Kind::Modifier, MOD_SHIFT, MOD_SHIFT, EVENT_PRESS);
      shift.ch = 57441;
      all.push_back(shift);
      shift.event = EVENT_RELEASE;
      shift.mods = 0;
      all.push_back(shift);
    }
    for (const TermKey& k : all) {
      // xterm's Alt+Esc is ESC ESC, which reads as two presses of Esc (see the table above).
      // CTRL+H, I, J and M are the bytes of Backspace, Tab, LF and CR.
      if (!kitty && (k == key(Kind::Esc, A) || k == ch('h', C) || k == ch('i', C) ||
                     k == ch('j', C) || k == ch('m', C)))
        continue;
      std::string bytes = encode_key(k, kitty);
      SCOPED_TRACE(describe_key(k) + (kitty ? " kitty " : " xterm ") + testing::PrintToString(bytes));
      ASSERT_FALSE(bytes.empty());
      std::vector<TermKey> back = decode(bytes);
      ASSERT_EQ(back.size(), 1u) << describe(back);
      EXPECT_EQ(back[0], k) << describe_key(back[0]);
    }
  }
  // What xterm cannot say is not said.
  EXPECT_EQ(encode_key(key(Kind::Pause)), "");
  EXPECT_EQ(encode_key(ch('a', 0, EVENT_RELEASE)), "");
}

}  // namespace
}  // namespace qv::term
