// Finding every term of a set in a text in one pass.
//
// The same bytes may be listed several times (the built-in lists have 320
// listings but 315 distinct terms: 活血, 脱敏 and 治疗 are listed twice in
// category 7, and 减肥 and 止脱 are in categories 6 and 7). The matcher
// searches each distinct term once and maps it to its listings, so a
// doubled term is found once and reported per listing.
//
// A term counts only where a character of the text begins. In GBK that
// needs the bytes before a place (a byte of 0x80 or above starts a two-byte
// character); in UTF-8 a term, which begins with a lead byte, can only match
// where a character begins. The matcher works on GBK or on UTF-8 text, with
// the terms in the same encoding, so UTF-8 input needs no conversion and
// offsets are offsets in the input.
//
// Two layouts, chosen by the set's size; both give the same results.
// Windowed, for sets the size of the built-in lists: the text is read 64
// bytes at a time (block_masks.h) into masks of the bytes that begin a
// character, that can begin a term by their first bytes, and that begin
// one of the terms too short for what follows (打 砍 剁 砸 烧 JB). At each
// remaining place four bytes are hashed into a 128 Kbit table (with
// AVX-512, for many places at once while the blocks are read), and only
// where its bit is set are the terms of that hash compared. Building takes
// microseconds; it is done on first use. A trie, for larger sets (over
// 2000 distinct terms, any of one byte, or more than 8 of under four
// bytes): a double array of the terms' bytes, walked from every character
// start for as long as some term goes on; about 12 bytes a distinct
// prefix, 17 to 21 MB and a few tenths of a second to build for 350,000
// words.
// When only hits are wanted, a term that has been seen is dropped from the
// windowed layout's masks and table, and with either layout reading stops
// once every term has been seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "text/text_encoding.h"

namespace qalvoren {

// One listing of a term: its bytes in the matcher's encoding (not empty),
// its list (1-based, at most the matcher's listCount) and its 0-based index
// in that list.
struct MatcherTerm {
  std::string_view bytes;
  int list;
  int index;
};

class TermMatcher {
 public:
  // The matcher of the seven built-in lists for texts in `encoding`: built
  // on first use, immutable, and safe to share between threads.
  static const TermMatcher& For(TextEncoding encoding);

  // A matcher for `terms`, in `listCount` lists, for texts in `encoding`.
  // The same bytes may be listed more than once: they are searched once
  // and reported per listing. The bytes must outlive the matcher.
  // Immutable, and safe to share between threads.
  //
  // `layout` forces one layout, for tests and benchmarks; the windowed one
  // is taken only where the set allows it (at most 65535 distinct terms,
  // none of one byte, at most 8 of fewer than four bytes), else the trie.
  enum class Layout { kAuto, kWindowed, kTrie };
  static std::unique_ptr<TermMatcher> Build(std::span<const MatcherTerm> terms,
                                            std::size_t listCount,
                                            TextEncoding encoding,
                                            Layout layout = Layout::kAuto);
  // The layout taken: kWindowed or kTrie.
  Layout layout() const;
  // Bytes held by the matcher (not counting the terms' bytes, which it
  // does not own).
  std::size_t MemoryUsed() const;
  std::size_t listCount() const { return listCount_; }

  // The hit lists that `matches` (found by this matcher) give: every
  // listing, in its list, of each matched term.
  CheckHits HitsOf(const std::vector<TermMatch>& matches) const;

  TextEncoding encoding() const { return encoding_; }
  // Longest term in bytes: a stream reports a match at most this many bytes
  // minus one behind what it has been fed.
  std::size_t MaxTermLength() const { return maxTermLength_; }

  // Which terms occur in `text`; stops reading as soon as every term has
  // been seen.
  CheckHits FindHits(std::string_view text) const;

  // Every match in `text`, sorted by offset, then category, then term.
  std::vector<TermMatch> FindMatches(std::string_view text) const;

  struct Impl;
  const Impl& impl() const { return *impl_; }
  ~TermMatcher();

 private:
  TermMatcher(std::span<const MatcherTerm> terms, std::size_t listCount,
              TextEncoding encoding, Layout layout);

  TextEncoding encoding_;
  std::size_t listCount_;
  std::size_t maxTermLength_ = 0;
  std::unique_ptr<Impl> impl_;
};

// A text given in blocks, cut anywhere (inside a character or a term
// included). Offsets count from the first byte fed. A stream holds back
// fewer than MaxTermLength() bytes and whether the next byte begins a
// character, so its memory does not grow with the text (apart from the
// matches not yet taken).
class MatchStream {
 public:
  // With `wantMatches` false only the hits are kept, and the stream
  // reports Saturated() once every term has been seen.
  MatchStream(const TermMatcher& matcher, bool wantMatches);
  ~MatchStream();
  MatchStream(MatchStream&&) noexcept;
  MatchStream& operator=(MatchStream&&) noexcept;

  // Appends the next bytes of the text.
  void Feed(std::string_view block);
  // Ends the text. Nothing may be fed after it.
  void Finish();

  // True when further input cannot change the hits and matches are not
  // wanted: the caller may stop feeding.
  bool Saturated() const;
  // The hits of everything fed so far.
  CheckHits Hits() const;
  // The matches found since the last call, sorted as FindMatches sorts
  // them. Every match that starts more than MaxTermLength() - 1 bytes
  // before the end of what was fed has been found; after Finish, all.
  std::vector<TermMatch> TakeMatches();
  uint64_t BytesFed() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The simple model of FindMatches: every place each distinct term's bytes
// occur, kept where a character begins, given at the listing of lowest
// index in each list that lists those bytes. Quadratic in the worst case;
// for tests, fuzzing and benchmarks to compare against.
std::vector<TermMatch> FindMatchesBySearch(std::string_view text,
                                           std::span<const MatcherTerm> terms,
                                           TextEncoding encoding);
// The same for the seven built-in lists.
std::vector<TermMatch> FindMatchesBySearch(std::string_view text,
                                           TextEncoding encoding);

// The hit lists that `matches` of the built-in lists give: every listing,
// in its category, of each matched term (so a term listed twice is a hit
// twice).
CheckHits HitsOfMatches(const std::vector<TermMatch>& matches);

}  // namespace qalvoren
