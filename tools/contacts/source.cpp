// Reading blocks and lines of an input file, and settling a contact's
// values from what its card or record offered.
#include "contacts/source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nv::contacts {

// Reads a descriptor in blocks, cuts lines from them, and settles one contact from the values its
// record offered. Block and Line share buffer_ and pos_; Fill first drops the bytes before pos_,
// so a view returned by Block holds only until the next read. In ContactBuilder a record goes
// through Reset, then its offers, then Settle, which picks one candidate for each role and adds
// the losers to the caller's counts.
bool ByteInput::Fill() {
    if (eof_) return false;
    buffer_.erase(0, pos_);
    pos_ = 0;
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kBlock);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data() + old, kBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            buffer_.resize(old);
            throw FormatError(name_, std::string("cannot read: ") + std::strerror(errno));
        }
        buffer_.resize(old + static_cast<std::size_t>(n));
        if (n == 0) eof_ = true;
        return n > 0;
    }
}

std::string_view ByteInput::Block() {
    if (pos_ >= buffer_.size() && !Fill()) return {};
    const std::string_view out(buffer_.data() + pos_, buffer_.size() - pos_);
    // The whole block counts as consumed at once, although its bytes stay in the buffer until the
    // next Fill.
    pos_ = buffer_.size();
    return out;
}

bool ByteInput::Line(std::string* out, std::size_t max) {
    out->clear();
    auto tooLong = [&]() {
        return FormatError(Where(line_ + 1),
                           "a line longer than " + SizeText(max) + " (the input is cut off here)");
    };
    // A line ends at LF, CR LF, a run of CRs and an LF (CR CR LF, as a file
    // converted twice has), or a lone CR (as old Macs and one phone write).
    std::size_t searched = 0;  // bytes after pos_ known to hold no line break
    for (;;) {
        const char* begin = buffer_.data() + pos_;
        const std::size_t size = buffer_.size() - pos_;
        // The first LF, then the first CR before it.
        const void* nl = std::memchr(begin + searched, '\n', size - searched);
        std::size_t at = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : size;
        if (const void* cr = std::memchr(begin + searched, '\r', at - searched))
            at = static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
        if (at < size) {
            std::size_t end = at;
            while (end < size && begin[end] == '\r') ++end;
            if (end == size && !eof_) {
                // The CRs reach the buffer's end: whether an LF follows is
                // not known yet.
                searched = at;
                Fill();
                continue;
            }
            if (end < size && begin[end] == '\n') ++end;
            if (at > max) throw tooLong();
            out->assign(begin, at);
            pos_ += end;
            break;
        }
        searched = size;
        if (searched > max) throw tooLong();
        if (!Fill()) {
            // The last line, without a line break; none when nothing is left.
            if (pos_ >= buffer_.size()) return false;
            out->assign(buffer_, pos_, std::string::npos);
            pos_ = buffer_.size();
            break;
        }
    }
    ++line_;
    return true;
}

std::string SizeText(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

void ContactBuilder::Reset() {
    for (auto& list : byRole_) list.clear();
    direct_ = Contact{};
    std::fill(std::begin(hasDirect_), std::end(hasDirect_), false);
    organisationCard_ = false;
    pendingNotStored_.clear();
    for (Origin& o : origins_) o = Origin{};
}

void ContactBuilder::NotStored(std::string_view source) {
    auto it = pendingNotStored_.find(source);
    if (it != pendingNotStored_.end())
        ++it->second;
    else if (pendingNotStored_.size() < kMaxNames)
        pendingNotStored_.emplace(std::string(source), 1);
    else
        ++pendingNotStored_[kOthers];
}

void ContactBuilder::OfferColumn(Column column, std::string value, const std::string& source) {
    direct_[column] = std::move(value);
    hasDirect_[column] = true;
    origins_[column] = Origin{source, line_};
}

void ContactBuilder::Offer(Role role, std::string value, int rank, const std::string& source,
                           std::string problem) {
    if (value.empty()) return;
    byRole_[static_cast<int>(role)].push_back(
        Candidate{std::move(value), rank, source, std::move(problem), line_});
}

Contact ContactBuilder::Settle(std::map<std::string, long>* notStored, std::string* problem) {
    problem->clear();
    Contact c = direct_;
    auto list = [&](Role r) -> std::vector<Candidate>& { return byRole_[static_cast<int>(r)]; };
    // A chosen value's problem refuses the contact; its origin is kept.
    auto use = [&](const Candidate* x, Column col) {
        if (!x) return;
        if (!x->problem.empty() && problem->empty()) *problem = x->problem;
        if (origins_[col].source.empty()) origins_[col] = Origin{x->source, x->line};
    };
    // The best candidate of a role: the lowest rank, the first among equals.
    auto take = [&](Role r, std::string* out) -> const Candidate* {
        std::vector<Candidate>& all = list(r);
        if (all.empty()) return nullptr;
        auto best = std::min_element(
            all.begin(), all.end(),
            [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
        if (out) *out = best->value;
        for (auto it = all.begin(); it != all.end(); ++it)
            if (it != best) NotStored(it->source);
        return &*best;
    };
    auto countAll = [&](Role r) {
        for (const Candidate& x : list(r)) NotStored(x.source);
    };

    if (!hasDirect_[kNome] && !hasDirect_[kCognome]) {
        std::string given, additional, family;
        const Candidate* g = take(Role::Given, &given);
        const Candidate* a = take(Role::Additional, &additional);
        const Candidate* f = take(Role::Family, &family);
        if (!given.empty() || !additional.empty() || !family.empty()) {
            use(g, kNome);
            use(a, kNome);
            use(f, kCognome);
            c[kNome] = given.empty()        ? additional
                       : additional.empty() ? given
                                            : given + " " + additional;
            c[kCognome] = family;
            countAll(Role::Organisation);
        } else {
            std::string full, org;
            const Candidate* n = take(Role::FullName, &full);
            const Candidate* o = take(Role::Organisation, &org);
            if (!org.empty() && (organisationCard_ || full.empty() || full == org)) {
                use(o, kCognome);
                c[kCognome] = org;
            } else {
                use(n, kNome);
                use(n, kCognome);
                SplitFullName(full, &c[kNome], &c[kCognome]);
                if (o) NotStored(o->source);
            }
        }
    } else {
        countAll(Role::Given);
        countAll(Role::Additional);
        countAll(Role::Family);
        countAll(Role::Organisation);
    }
    for (Role r : {Role::Email, Role::Phone, Role::Mobile, Role::Fax}) {
        const Column col = ColumnOf(r);
        if (hasDirect_[col])
            countAll(r);
        else
            use(take(r, &c[col]), col);
    }
    if (!problem->empty()) return c;
    const bool hadOthers = notStored->count(kOthers) > 0;
    std::size_t named = notStored->size() - (hadOthers ? 1 : 0);
    for (const auto& [name, n] : pendingNotStored_) {
        auto it = notStored->find(name);
        if (it != notStored->end()) {
            it->second += n;
        } else if (name != kOthers && named < kMaxNames) {
            notStored->emplace(name, n);
            ++named;
        } else {
            (*notStored)[kOthers] += n;
        }
    }
    return c;
}

}  // namespace nv::contacts
