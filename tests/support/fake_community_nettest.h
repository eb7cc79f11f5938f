// The node-quality routes of the fake community service: POST "/ladder/api/nq/{marks|force|test}"
// answering {"ok": true, "marks": ...} (or a refusal), so the connection test's upload and the
// page's `nq_api` calls can be followed. Installed with `FakeCommunity::add_routes` before
// `start`; the requests are recorded by the fake like every other route.
#pragma once

#include <mutex>

#include <nlohmann/json.hpp>

#include "tests/support/fake_community.h"

namespace tevra::test {

struct NodeQualityService {
    // The answer of every node-quality call; its `marks` come back in the report after an upload.
    nlohmann::json answer = {{"ok", true}, {"marks", {{"127.0.0.3", "bad"}}}};

    FakeCommunity::RouteInstaller routes();
};

}  // namespace tevra::test
