// The one place where the data layer's exceptions are built: the component
// prefix of EDatabaseError and the wording of engine errors.
#include "data/dberror.h"

#include "core/component.h"
#include "core/text.h"
#include "data/session.h"
#include "engine/codes.h"

#include <algorithm>
#include <cstdio>

namespace nv {

namespace {

std::string Hex4(engine::Code code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(code));
    return buf;
}

void Gather(std::vector<std::string>& texts, const std::string& raw) {
    std::string text = Trim(raw);
    if (text.empty()) return;
    if (std::find(texts.begin(), texts.end(), text) != texts.end()) return;
    texts.push_back(std::move(text));
}

std::string Prefixed(const std::string& message, const TComponent* component) {
    if (component && !component->Name().empty()) return component->Name() + ": " + message;
    return message;
}

}  // namespace

EDBEngineError::EDBEngineError(std::string message, engine::Status status)
    : EDatabaseError(std::move(message)), status_(std::move(status)) {}

// The raising helpers are never inlined, so that the return address of each
// is its caller: the place that the fatal error box names.
__attribute__((noinline)) void DatabaseError(const std::string& message,
                                             const TComponent* component) {
    EDatabaseError error(Prefixed(message, component));
    error.SetRaiseAddress(__builtin_return_address(0));
    throw error;
}

__attribute__((noinline)) void DatabaseErrorFmt(const std::string& format, const std::string& arg,
                                                const TComponent* component) {
    std::string message = format;
    const std::size_t at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, arg);
    EDatabaseError error(Prefixed(message, component));
    error.SetRaiseAddress(__builtin_return_address(0));
    throw error;
}

std::string EngineErrorText(const engine::Status& status, bool engineStarted) {
    const engine::Code code = status.code();
    if (!engineStarted && !status.isConfigError())
        return "An error occurred while attempting to initialize the database engine (error $" +
               Hex4(code) + ")";

    // A general SQL error carries the server's own texts; the engine's
    // descriptions would only repeat "General SQL error".
    const bool withDescriptions = !status.isGeneralSql();
    std::vector<std::string> texts;
    if (withDescriptions) Gather(texts, engine::Describe(code));
    for (const engine::ErrorEntry& entry : status.entries()) {
        if (withDescriptions && entry.nativeCode.empty())
            Gather(texts, engine::Describe(entry.code));
        Gather(texts, entry.context);
    }
    if (texts.empty()) return "Database engine error $" + Hex4(code);

    std::string message;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) message += '\n';
        message += texts[i];
    }
    return message;
}

std::string UnknownAliasOf(const Exception& e) {
    const auto* engineError = dynamic_cast<const EDBEngineError*>(&e);
    if (!engineError || !engineError->Status().isUnknownAlias()) return {};
    const std::vector<engine::ErrorEntry>& entries = engineError->Errors();
    return entries.empty() ? std::string() : Trim(entries.front().context);
}

__attribute__((noinline)) void EngineError(const engine::Status& status) {
    EDBEngineError error(EngineErrorText(status, DefaultSessionActive()), status);
    error.SetRaiseAddress(__builtin_return_address(0));
    throw error;
}

namespace {

// Raises error from the place that raised first.
template <class E>
[[noreturn]] void RaiseFrom(E error, const Exception& first) {
    error.SetRaiseAddress(first.RaiseAddress());
    throw error;
}

}  // namespace

void RaiseAfterWrite(const std::string& done) {
    const std::string before = done + ", but the table could not be read again:\n";
    try {
        throw;
    } catch (const EAbort&) {
        throw;
    } catch (const EDBEngineError& e) {
        RaiseFrom(EDBEngineError(before + e.Message(), e.Status()), e);
    } catch (const Exception& e) {
        RaiseFrom(EDatabaseError(before + e.Message()), e);
    } catch (const std::exception& e) {
        throw EDatabaseError(before + e.what());
    }
}

}  // namespace nv
