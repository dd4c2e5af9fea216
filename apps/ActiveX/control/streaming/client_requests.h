#pragma once

#include "shared/req_service_task.h"
#include "shared/service_request.h"

#include <cstdint>

class MediaClient;

// A camera request the control sent (RequestService). It adds nothing to a service request: the
// listener knows the control's requests by their type.
class MediaClientSrvcReq : public ServiceRequest {
public:
    // Null when memory runs out.
    static MediaClientSrvcReq* create(int32_t uid);

    using ServiceRequest::ServiceRequest;
};

// The listener of a client's request task: hands each finished request of the control to the
// control's 100 ms timer (OnRequestResponsed) while the control's window exists, and releases it.
// Runs on the request task's worker.
class MCReqSrvcTaskMA : public ReqServiceTaskMAO {
public:
    // Null for a null client or when memory runs out.
    static MCReqSrvcTaskMA* create(int32_t id, MediaClient* client);

    MCReqSrvcTaskMA(int32_t id, MediaClient& client) : ReqServiceTaskMAO(id), client_(client) {}

    // True for the control's requests, false for any other.
    bool onRequestStart(ServiceRequest* request) override;
    bool onRequestDone(ServiceRequest* request, int32_t status, const unsigned char* data,
                       int32_t length) override;
    bool onRequestFailed(ServiceRequest* request, int32_t status) override;

private:
    bool handOver(ServiceRequest* request, int32_t status);

    MediaClient& client_;
};
