#include "cli/match_filter.h"

#include <algorithm>
#include <iterator>

#include "decode/whole_text.h"
#include "text/encoding.h"
#include "text/gbk.h"

namespace qalvoren::cli {
namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

std::string_view TermText(TextEncoding encoding, const TermMatch& m) {
  const auto& terms = encoding == TextEncoding::kUtf8
                          ? CategoryTermsUtf8(m.category)
                          : CategoryTerms(m.category);
  return terms[std::size_t(m.term)];
}

}  // namespace

std::optional<CategorySet> ParseCategories(std::string_view text,
                                           std::string* bad) {
  CategorySet set{};
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    int found = 0;
    for (const TermCategory& c : TermCatalogue()) {
      if (item == std::to_string(c.number) ||
          EqualIgnoringCase(item, c.keyName)) {
        found = c.number;
      }
    }
    if (found == 0) {
      *bad = std::string(item);
      return std::nullopt;
    }
    set[std::size_t(found - 1)] = true;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return set;
}

void KeepCategories(const CategorySet& chosen, CheckHits& hits) {
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    if (!chosen[k]) hits.found[k].clear();
  }
}

void MergeHits(CheckHits& hits, const CheckHits& more) {
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    if (more.found[k].empty()) continue;
    std::vector<int> merged;
    std::set_union(hits.found[k].begin(), hits.found[k].end(),
                   more.found[k].begin(), more.found[k].end(),
                   std::back_inserter(merged));
    hits.found[k] = std::move(merged);
  }
}

void AllowList::AddUtf8(std::string_view phrase) {
  if (phrase.empty()) return;
  utf8_.emplace_back(phrase);
  const std::string gbk = GbkFromUtf8(phrase);
  // A character GBK lacks comes back changed.
  if (Utf8FromGbk(gbk) == phrase) gbk_.push_back(gbk);
}

std::optional<std::string> AllowList::AddFile(std::string_view bytes) {
  const WholeText whole = DecodeWholeText(bytes);
  if (whole.error) {
    return whole.error->cause + " at byte " +
           std::to_string(whole.error->offset);
  }
  const std::string utf8 = whole.encoding == TextEncoding::kUtf8
                               ? whole.text
                               : Utf8FromGbk(whole.text);
  std::string_view rest = utf8;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('#')) continue;
    AddUtf8(line);
  }
  return std::nullopt;
}

AllowFilter::AllowFilter(const AllowList& list, TextEncoding encoding)
    : phrases_(list.Phrases(encoding)), encoding_(encoding) {
  for (const std::string& p : phrases_) longest_ = std::max(longest_, p.size());
  // A GBK lead byte needs the byte after it to be stepped over.
  longest_ = std::max<std::size_t>(longest_, 2);
}

void AllowFilter::Feed(std::string_view text) {
  if (phrases_.empty()) return;
  tail_.append(text);
  Scan(false);
}

void AllowFilter::Finish() {
  if (!phrases_.empty()) Scan(true);
  finished_ = true;
}

void AllowFilter::Scan(bool toEnd) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(tail_.data());
  std::size_t at = 0;
  while (at < tail_.size() && (toEnd || at + longest_ <= tail_.size())) {
    const unsigned char lead = bytes[at];
    std::size_t step = 1;
    if (encoding_ == TextEncoding::kGbk) {
      step = GbkCharLength(lead);
    } else if ((lead & 0xC0) == 0x80) {
      ++at;  // not a character start
      continue;
    }
    const std::string_view here = std::string_view(tail_).substr(at);
    for (const std::string& p : phrases_) {
      if (here.starts_with(p)) {
        found_.push_back({scanned_ + at, scanned_ + at + p.size()});
      }
    }
    at += step;
  }
  at = std::min(at, tail_.size());
  tail_.erase(0, at);
  scanned_ += at;
}

bool AllowFilter::Allowed(const TermMatch& m) {
  while (!found_.empty() && found_.front().start <= m.offset) {
    reach_ = std::max(reach_, found_.front().end);
    found_.pop_front();
  }
  return reach_ >= m.offset + TermText(encoding_, m).size();
}

void AllowFilter::Pass(uint64_t offset) {
  while (!found_.empty() && found_.front().start < offset) {
    reach_ = std::max(reach_, found_.front().end);
    found_.pop_front();
  }
}

void AllowFilter::Filter(std::vector<TermMatch>& matches) {
  if (phrases_.empty()) return;
  std::erase_if(matches, [&](const TermMatch& m) { return Allowed(m); });
}

}  // namespace qalvoren::cli

namespace qalvoren::cli {

void FilterMatches(const MatchRules& rules, AllowFilter& allow,
                   std::vector<TermMatch>& matches) {
  std::erase_if(matches, [&](const TermMatch& m) {
    return !rules.categories[std::size_t(m.category - 1)];
  });
  allow.Filter(matches);
}

}  // namespace qalvoren::cli
