#pragma once

// A stand-in camera that a test takes away and brings back in one of the ways cameras fail. A
// camera that goes away entirely (connection refused) or restarts with another password runs alone
// on a port of its own, which it takes again when it comes back, with server options of its own;
// the others are cameras of a server the test shares.
#include "tools/simcam/server.h"
#include "tools/testsupport/loopback.h"

#include <memory>
#include <string>

namespace simcam_test {

enum class Outage {
    StopSending, // the camera answers but sends no picture
    CameraGone,  // nothing listens on the camera's port: connection refused
    PathMissing, // no picture, and DESCRIBE is answered with 404
    RefusePlay,  // no picture, and PLAY is refused
    // The camera restarts (its connections close) and refuses every login until the outage ends.
    LoginRefused,
};

class CameraOutage {
public:
    CameraOutage(simcam::Server& shared, simcam::CameraConfig config, Outage outage,
                 simcam::ServerOptions ownOptions = {})
        : shared_(shared), config_(std::move(config)), outage_(outage), ownOptions_(std::move(ownOptions))
    {
    }

    // Adds the camera to the shared server (before it starts), or starts its own server; false
    // with error when that fails.
    bool add(std::string& error)
    {
        if (!ownServer())
            return shared_.addCamera(config_, error);
        ownOptions_.port = testsupport::freeTcpPort();
        return ownOptions_.port != 0 && comeBack(error);
    }
    simcam::Server& server() { return own_ ? *own_ : shared_; }
    uint16_t port() const { return own_ ? ownOptions_.port : shared_.port(); }
    std::string url() { return server().url(config_.path); }
    // False with error when a camera that was gone cannot take its port again.
    bool set(bool on, std::string& error)
    {
        if (outage_ == Outage::CameraGone) {
            if (on)
                own_.reset();
            return on || comeBack(error);
        }
        if (outage_ == Outage::LoginRefused) {
            if (on) {
                own_.reset();
                if (!comeBack(error))
                    return false;
            }
            return own_->setFault(config_.path, simcam::Fault::RefuseLogin, on);
        }
        if (outage_ == Outage::PathMissing)
            shared_.setFault(config_.path, simcam::Fault::PathMissing, on);
        if (outage_ == Outage::RefusePlay)
            shared_.setFault(config_.path, simcam::Fault::RefusePlay, on);
        return shared_.setFault(config_.path, simcam::Fault::StopSending, on);
    }

private:
    bool ownServer() const { return outage_ == Outage::CameraGone || outage_ == Outage::LoginRefused; }
    bool comeBack(std::string& error)
    {
        own_ = std::make_unique<simcam::Server>(ownOptions_);
        return own_->addCamera(config_, error) && own_->start(error);
    }

    simcam::Server& shared_;
    const simcam::CameraConfig config_;
    const Outage outage_;
    simcam::ServerOptions ownOptions_;
    std::unique_ptr<simcam::Server> own_;
};

} // namespace simcam_test
