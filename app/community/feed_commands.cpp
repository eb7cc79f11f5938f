// The page commands of the community service's feeds and support tools: the events banner, the
// developers' feedback thread and the log upload.
#include "app/commands/dispatcher.h"
#include "app/community/events_banner.h"
#include "app/community/feedback.h"
#include "app/community/log_upload.h"
#include "app/runtime/app.h"

namespace tevra::app {

void register_feed_commands(CommandTable& table) {
    table.set_handler("events_get", [](App& app, const Args&) -> Answer {
        try {
            return events_get(app);
        } catch (const std::exception&) {
            // The banner is decoration: a failed look-up shows no events rather than an error.
            return nlohmann::json{{"events", nlohmann::json::array()}};
        }
    });
    table.set_handler("fb_info", [](App& app, const Args&) -> Answer { return fb_info(app); });
    table.set_handler("fb_set_name", [](App& app, const Args& args) -> Answer {
        fb_set_name(app, args.text("name"));
        return nlohmann::json(nullptr);
    });
    table.set_handler("fb_send", [](App& app, const Args& args) -> Answer {
        auto body = feedback_post(app, args.text("text"), args.text_list("images"));
        if (!body) return body.error();
        return fb_send_call(app, *body);
    });
    table.set_handler("fb_thread", [](App& app, const Args&) -> Answer {
        return fb_thread_call(app, feedback_uid(app));
    });
    table.set_handler("send_logs", [](App& app, const Args& args) -> Answer {
        const LogRequest request = make_log_request(app, args.text("who"), args.opt_text("what"));
        auto answer = collect_and_send_logs(app, request, log_places(app, request));
        if (!answer) return answer.error();
        return nlohmann::json(*answer);
    });
}

}  // namespace tevra::app
