/*
 * Answers POST nq/marks, nq/force and nq/test alike with the service's `answer`, or an auth
 * refusal when the body is no object with a "token" member.
 */
#include "tests/support/fake_community_nettest.h"

namespace tevra::test {

FakeCommunity::RouteInstaller NodeQualityService::routes() {
    // Captures `this`: the service must outlive the fake's serving.
    return [this](FakeCommunity& fake) {
        fake.post("/ladder/api/nq/(marks|force|test)",
                  [this](const httplib::Request& req, httplib::Response& res, int) {
                      nlohmann::json body = FakeCommunity::body_json(req);
                      if (!body.is_object() || !body.contains("token")) {
                          FakeCommunity::reply_json(res, {{"ok", false}, {"error", "auth"}});
                          return;
                      }
                      FakeCommunity::reply_json(res, answer);
                  });
    };
}

}  // namespace tevra::test
