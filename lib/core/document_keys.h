// The object keys the page may write and delete through `upload_file` and
// `delete_file`: those of the right holders' documents, as the page builds
// them, "vqz/" + right holder id + "/" + document kind + "/" + file name.
// Anything else in the object store (the update manifest, another product's
// objects) is out of the page's reach.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tenurist::core {

// nullopt for a document key, else why the key is refused.
std::optional<std::string> document_key_refusal(std::string_view key);

}  // namespace tenurist::core
