/*
 * Runs document_key_refusal over a table of accepted and refused keys, then pins the exact wording
 * of two refusals. Most refused keys differ from a valid one in a single part, so a failing case
 * points at the rule that broke.
 */
#include "core/document_keys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tenurist::core {
namespace {

TEST(DocumentKeys, OnlyTheKeysOfRightHoldersDocumentsPass) {
    struct Case {
        std::string key;
        bool allowed;
    };
    // The limits are tested from both sides for ids: 100 bytes pass and 101 do not.
    // "vqz/razozu/fj" has only three parts, and "vqz/R/fj/" has four with an empty file name.
    const std::vector<Case> cases = {
        {"vqz/righter_1700000000000_ab12c/frontIdCard/身份证.jpg", true},
        {"vqz/R-1/backIdCard/b.png", true},
        {"vqz/R/lqzZmcl/证明(2).png", true},
        {"vqz/R/bdcZmcl/a.jpg", true},
        {"vqz/R/xyZmcl/协议.docx", true},
        {"vqz/R/fj/a b.pdf", true},
        // The update manifest and other objects of the store.
        {"vqz/razozu/quarvo_vqz_version.json", false},
        {"vqz/razozu/fj", false},
        {"other/R/fj/a.pdf", false},
        {"VQZ/R/fj/a.pdf", false},
        {"vqz/R/fj/a.pdf/more", false},
        {"vqz/R/fj/", false},
        {"vqz//fj/a.pdf", false},
        {"/vqz/R/fj/a.pdf", false},
        {"vqz/R/manifest/a.pdf", false},
        {"vqz/R/FJ/a.pdf", false},
        {"vqz/../fj/a.pdf", false},
        {"vqz/R/fj/..", false},
        {"vqz/R/fj/.", false},
        {"vqz/R.x/fj/a.pdf", false},
        {"vqz/undefined/fj/a.pdf", false},
        {"vqz/null/fj/a.pdf", false},
        {"vqz/" + std::string(101, 'r') + "/fj/a.pdf", false},
        {"vqz/" + std::string(100, 'r') + "/fj/a.pdf", true},
        {"vqz/R/fj/" + std::string(256, 'n'), false},
        {"vqz/R/fj/a\\b.pdf", false},
        {"vqz/R/fj/a\nb.pdf", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto refusal = document_key_refusal(c.key);
        // On a mismatch the key is printed with the reason given, or "allowed" if there was none.
        EXPECT_EQ(!refusal.has_value(), c.allowed) << c.key << ": " << refusal.value_or("allowed");
    }
    // This key fails on its number of parts, so the message shows the expected pattern; the next
    // one gets as far as the document kind.
    EXPECT_EQ(document_key_refusal("vqz/razozu/quarvo_vqz_version.json").value(),
              "the object key `vqz/razozu/quarvo_vqz_version.json` is not a document key "
              "(vqz/{right holder}/{document kind}/{file name})");
    EXPECT_EQ(document_key_refusal("vqz/R/manifest/a.pdf").value(),
              "the object key `vqz/R/manifest/a.pdf` is not a document key (no document kind is named `manifest`)");
}

}  // namespace
}  // namespace tenurist::core
