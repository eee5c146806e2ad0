// Where a check's terms stand in the input box, for marking them there. No
// toolkit: the window gives the box's text as UTF-16 and gets back ranges
// of UTF-16 code units, a colour per list and the words of a tooltip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "check/term_set.h"
#include "text/text.h"

namespace qalvoren::ui {

// The input box's text as the check reads it: GBK, each line break (LF,
// U+2028 or U+2029, as the box may hold them) CR LF, and each character
// that GBK cannot hold "?".
Text GbkOfBoxText(std::u16string_view boxText);

// At most this many matches are marked: enough for any text a person reads
// through, and few enough that the box stays quick to draw.
inline constexpr std::size_t kMarkedMatchLimit = 10000;

// One match in the box's text: [begin, end) in UTF-16 code units, which are
// also the box's cursor positions.
struct BoxSpan {
  std::size_t begin;
  std::size_t end;
  int category;  // as in TermMatch
  int term;
  friend bool operator==(const BoxSpan&, const BoxSpan&) = default;
};

// The places of `matches` in `boxText`, in the order of `matches` (sorted by
// offset, as the check gives them).
//
// `gbk` is the text the check read: `boxText` converted to GBK, where every
// character became one GBK character: a line break (LF, U+2028 or U+2029)
// CR LF, a character that GBK cannot hold (a surrogate pair included) "?",
// any other its one or two bytes. The two texts are walked side by side,
// so the mapping is exact for whatever the conversion did with a character.
// A match that lies beyond either text is left out.
std::vector<BoxSpan> SpansInBox(std::u16string_view boxText,
                                std::string_view gbk,
                                std::span<const TermMatch> matches);
// The same for matches of the lists of `terms`.
std::vector<BoxSpan> SpansInBox(std::u16string_view boxText,
                                std::string_view gbk,
                                std::span<const TermMatch> matches,
                                const TermSet& terms);

// A term as the tooltip names it.
struct MarkTerm {
  int category;
  int term;
  friend auto operator<=>(const MarkTerm&, const MarkTerm&) = default;
};

// One coloured stretch of the box: the spans cut where any of them begins or
// ends, so that marks never overlap. `category` gives the colour: the
// lowest-numbered list among the terms that cover the stretch.
struct Mark {
  std::size_t begin;
  std::size_t end;
  int category;
  std::vector<MarkTerm> terms;  // every term covering it, sorted
  friend bool operator==(const Mark&, const Mark&) = default;
};

// The marks of `spans` (in any order), sorted by position, none empty.
std::vector<Mark> MarksOfSpans(std::span<const BoxSpan> spans);

// The mark that holds the character at UTF-16 position `position`, or null.
const Mark* MarkAt(std::span<const Mark> marks, std::size_t position);

// Soft background colours, 0xRRGGBB, for lists 1 to 7 (index 0 is list 1):
// light enough for black text, far enough apart to tell the lists apart.
inline constexpr std::array<uint32_t, 7> kMarkColours = {
    0xFFC9C9,  // uncivil: rose
    0xFFD9A8,  // deceptive: apricot
    0xFFF0A0,  // urging to buy: butter yellow
    0xC9EEBE,  // general: pale green
    0xB9E6EE,  // discriminatory: pale cyan
    0xCCD7FF,  // cosmetics: pale blue
    0xE6CCFF,  // ordinary goods: lavender
};

// Colours of a list added after the seven, by its severity (error,
// warning, info): apart from the seven's, and from each other.
inline constexpr std::array<uint32_t, 3> kAddedMarkColours = {
    0xF5C8EC,  // error: orchid
    0xEFE3C6,  // warning: sand
    0xDDDDDD,  // info: light grey
};

// The background colour of a mark of list `category` (1-based) of `terms`.
uint32_t MarkColour(int category, const TermSet& terms);

// The tooltip of a mark, UTF-8: one line per term, the list's heading
// followed by the term, as in the report ("化妆品宣传用语检测：减肥").
std::string MarkTooltip(const Mark& mark);
// The same for marks of the lists of `terms`. A term of a list added after
// the seven also tells the list's severity, and on lines of their own what
// to write instead and the term's note, where the list gives them:
// "广告法禁用词检测：最佳（warning）", "建议：很好 | 优秀", "《广告法》第九条".
std::string MarkTooltip(const Mark& mark, const TermSet& terms);

}  // namespace qalvoren::ui
