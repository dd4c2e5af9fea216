#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace simcam {

enum class HttpAction {
    Answer,            // send the scripted answer, then close
    AnswerAndStall,    // send the scripted answer, then keep the connection open
    Stall,             // never answer; keep the connection open until the client or stop() ends it
    CloseBeforeStatus, // close the connection without sending anything
};

// What the camera does with a request to one path.
struct HttpScript {
    HttpAction action = HttpAction::Answer;
    int status = 200;
    std::string reason = "OK";
    std::string body;
    bool withContentLength = true;
    // Sent as the Content-Length value instead of the body's size (may be empty or malformed).
    std::optional<std::string> contentLengthValue;
};

// Scripts for the usual cases: an answer, an answer whose Content-Length is the given text, an action.
HttpScript scriptedAnswer(int status, std::string body, bool withContentLength = true);
HttpScript scriptedLength(std::string contentLengthValue, std::string body = "0123456789");
HttpScript scriptedAction(HttpAction action);

// One request as the camera received it.
struct HttpRecord {
    std::string head; // request line and header lines through the blank line, byte for byte
    std::string method;
    std::string target; // path with query
    std::string body;
};

// What a streamed request's body does to its connection.
enum class StreamVerdict {
    Continue,    // read on
    StopReading, // keep the connection but read nothing more
    Close,       // close the connection
};

// The body of a request that never ends (a POST whose packets keep coming): the server hands it
// every byte after the request head as it arrives, on the server's thread, and never answers.
class HttpStream {
public:
    virtual ~HttpStream() = default;
    virtual StreamVerdict receive(std::string_view bytes) = 0;
    // The client closed the connection, or the server did.
    virtual void ended() {}
};

// Makes the stream for a request head; null refuses it (the connection is closed).
using HttpStreamFactory = std::function<std::unique_ptr<HttpStream>(const std::string& head)>;

// The camera's HTTP server: one thread with a poll loop on 127.0.0.1, one request per connection
// ("Connection: close"), answers scripted per path; paths with a stream factory keep their
// connection and stream the body instead.
class HttpServer {
public:
    HttpServer() = default;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();

    // Listens on 127.0.0.1 at port (0: any free port) and starts the server thread. A receive
    // buffer size (bytes, 0: the system's) lets a connection that is not read fill up soon.
    bool start(uint16_t port = 0, int receiveBufferBytes = 0);
    void stop();
    uint16_t port() const { return port_; }

    // The script for a path (the target without its query); other paths get the default script.
    void setScript(const std::string& path, const HttpScript& script);
    void setDefaultScript(const HttpScript& script);
    // Requests to path stream their body (the head is recorded as usual).
    void setStreamFactory(const std::string& path, HttpStreamFactory factory);

    std::vector<HttpRecord> requests() const;
    // Waits until at least count requests were received; false when the time ran out.
    bool waitForRequests(size_t count, int64_t timeoutMs) const;
    // Waits until at least count answers were handed whole to the network; false when the time ran out.
    bool waitForAnswers(size_t count, int64_t timeoutMs) const;

private:
    struct Connection;

    void serve();
    bool acceptConnection(std::vector<Connection>& connections);
    // False when the connection is to be closed.
    bool readFrom(Connection& connection);
    bool writeTo(Connection& connection);
    bool takeRequest(Connection& connection);
    bool startStream(Connection& connection, size_t headBytes, const HttpStreamFactory& factory);
    bool stream(Connection& connection, std::string_view bytes);
    HttpScript scriptFor(const std::string& target) const;
    HttpStreamFactory streamFactoryFor(const std::string& target) const;

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable requestArrived_;
    mutable std::condition_variable answerSent_;
    size_t answers_ = 0;
    std::map<std::string, HttpScript> scripts_;
    std::map<std::string, HttpStreamFactory> streamFactories_;
    HttpScript defaultScript_;
    std::vector<HttpRecord> records_;
};

} // namespace simcam
