// The running launcher's side of LAN sharing: the discovery responder and the blob server that
// set-up starts (each only when its port can be bound), the peer cache, and the fetch the update
// job hands to the download pass. Owned by `App`; any thread. A LAN port of 0 (tests) turns
// LAN sharing off for the run.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/lan/lan.h"
#include "core/update/update.h"

namespace tevra::app {

class App;

class LanSharing {
public:
    explicit LanSharing(App& app);
    ~LanSharing();

    // Binds UDP and TCP on the LAN port and starts the responder and the server; a side whose
    // port cannot be bound (another launcher or program holds it) is skipped silently.
    void start_services();

    // What the download pass calls to ask LAN peers for one file.
    core::LanFetch fetcher();

    core::LanPeers& peers() { return peers_; }

    // The switch the responder, the server and the fetches read: the `lan_share` setting, applied
    // by set-up and by every settings change from the page. On until then.
    void set_sharing(bool on) { sharing_.store(on); }
    bool sharing() const { return sharing_.load(); }

private:
    App& app_;
    // Before the responder and the server, which keep a reference to it.
    core::LanSwitch sharing_{true};
    core::LanPeers peers_;
    std::unique_ptr<core::LanDiscoveryResponder> responder_;
    std::unique_ptr<core::LanBlobServer> server_;
};

// Local content for a LAN peer's request: the content cache entry named by the digits when it is
// a regular file, else the first file of the mod's install record with that SHA-256 whose size on
// disk is still its recorded size. None without a game folder.
std::optional<core::BlobLocation> resolve_cache_file(App& app, const std::string& name);

}  // namespace tevra::app
