/*
 * Maps full command names to handlers and turns each handler's outcome into a reply. A handler
 * reads its arguments through the helpers below, which throw `PluginError` on bad input; `call`
 * catches that and rejects, so handlers need no error replies of their own for it. A handler that
 * returns normally has to settle the call itself.
 */
#include "shell/plugin_host.h"

#include <QByteArray>

namespace tenurist::shell {

void PluginHost::add(std::string_view plugin, std::string_view command, PluginHandler handler) {
    // The key has the form `plugin:event|listen`. Adding the same name again replaces the earlier
    // handler.
    handlers_["plugin:" + std::string(plugin) + "|" + std::string(command)] = std::move(handler);
}

void PluginHost::call(const std::string& full_name, Json args, Responder respond) const {
    const auto bar = full_name.find('|');
    // Handlers and error texts see the part after the bar, so `plugin:event|listen` becomes
    // `listen`; a name without a bar is kept whole.
    PluginCall call{bar == std::string::npos ? full_name : full_name.substr(bar + 1), std::move(args),
                    std::move(respond)};
    const auto found = handlers_.find(full_name);
    if (found == handlers_.end()) {
        call.reject(full_name + " is not supported by this shell");
        return;
    }
    try {
        found->second(call);
    } catch (const PluginError& e) {
        call.reject(e.what(), e.code());
    } catch (const std::exception& e) {
        call.reject(e.what());
    }
}

namespace {

std::string invalid_args(const PluginCall& call, std::string_view key, const std::string& reason) {
    return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + reason;
}

}  // namespace

// The reference points into `call.args` and is valid only as long as the call is. A key that is
// present with a null value passes here and is left to the type check.
const Json& required_arg(const PluginCall& call, std::string_view key) {
    if (!call.args.is_object() || !call.args.contains(key)) {
        throw PluginError(invalid_args(call, key, "command " + call.command + " missing required key " + std::string(key)),
                          core::failure::kInvalidArgs);
    }
    return call.args.at(std::string(key));
}

std::string string_arg(const PluginCall& call, std::string_view key) {
    const Json& value = required_arg(call, key);
    if (!value.is_string()) {
        throw PluginError(invalid_args(call, key, std::string("invalid type: ") + value.type_name() + ", expected a string"),
                          core::failure::kInvalidArgs);
    }
    return value.get<std::string>();
}

// An absent key, an explicit null and arguments that aren't an object all give a null pointer, so
// callers have one case to handle.
const Json* optional_arg(const PluginCall& call, std::string_view key) {
    if (!call.args.is_object()) return nullptr;
    const auto found = call.args.find(key);
    if (found == call.args.end() || found->is_null()) return nullptr;
    return &*found;
}

std::string base64_encode(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

std::string base64_decode(std::string_view text) {
    // Without the abort option Qt skips invalid characters and would return altered data instead
    // of an error.
    auto result = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!result) throw PluginError("invalid base64 data", core::failure::kInvalidArgs);
    return result.decoded.toStdString();
}

}  // namespace tenurist::shell
