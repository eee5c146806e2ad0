#include "check/term_set.h"

#include "check/catalogue.h"
#include "check/matcher.h"

namespace qalvoren {

std::string_view SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      break;
    case Severity::kWarning:
      return "warning";
    case Severity::kInfo:
      return "info";
  }
  return "error";
}

const std::shared_ptr<const TermSet>& TermSet::Builtin() {
  static const std::shared_ptr<const TermSet> builtin = [] {
    std::vector<TermList> lists;
    for (const TermCategory& category : TermCatalogue()) {
      TermList list;
      list.key = category.keyName;
      std::string_view heading = category.headingUtf8;
      heading.remove_suffix(2);  // its CR LF
      list.heading = heading;
      list.builtin = true;
      const auto& gbk = CategoryTerms(category.number);
      const auto& utf8 = CategoryTermsUtf8(category.number);
      for (std::size_t i = 0; i < gbk.size(); ++i) {
        list.terms.push_back({std::string(utf8[i]), Text(gbk[i]), {}, {}});
      }
      lists.push_back(std::move(list));
    }
    return std::make_shared<const TermSet>(std::move(lists));
  }();
  return builtin;
}

TermSet::TermSet(std::vector<TermList> lists) : lists_(std::move(lists)) {
  onlyBuiltin_ = lists_.size() == std::size_t(kCategoryCount);
  for (std::size_t k = 0; onlyBuiltin_ && k < lists_.size(); ++k) {
    onlyBuiltin_ =
        lists_[k].builtin && lists_[k].key == TermCatalogue()[k].keyName;
  }
}

TermSet::~TermSet() = default;

CheckHits TermSet::NoHits() const {
  CheckHits hits;
  hits.found.assign(lists_.size(), {});
  return hits;
}

const TermMatcher& TermSet::Matcher(TextEncoding encoding) const {
  const std::size_t e = encoding == TextEncoding::kGbk ? 0 : 1;
  std::call_once(built_[e], [&] {
    std::vector<MatcherTerm> terms;
    for (std::size_t k = 0; k < lists_.size(); ++k) {
      const std::vector<ListedTerm>& listed = lists_[k].terms;
      for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::string& bytes = e == 0 ? listed[i].gbk : listed[i].utf8;
        if (bytes.empty()) continue;  // not in GBK
        terms.push_back({bytes, int(k + 1), int(i)});
      }
    }
    matchers_[e] = TermMatcher::Build(terms, lists_.size(), encoding);
  });
  return *matchers_[e];
}

}  // namespace qalvoren
