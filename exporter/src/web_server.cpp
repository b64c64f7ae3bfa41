// SPDX-License-Identifier: Apache-2.0
#include "web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace kt3exporter {
namespace {

// Limits passed to every daemon: at most this many connections in total, with the per-connection
// memory and listen backlog below.
constexpr unsigned kMostConnections = 1024;
constexpr std::size_t kConnectionMemory = 64 * 1024;
constexpr int kListenBacklog = 128;
// The realm sent in the WWW-Authenticate header of every 401 answer.
constexpr const char* kRealm = "kt3-exporter";
// The content type of the Prometheus text exposition format.
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

std::string Lowercased(std::string text) {
  // Lowers only the first letter, so "Address already in use" reads naturally after a colon in the
  // messages built from it.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string ShownAddress(const sockaddr* address) {
  // Stays "?" if inet_ntop fails.
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    port = ntohs(v6->sin6_port);
    // The IPv6 form is bracketed so that the port's colon is unambiguous: "[::1]:9641".
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
  ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
  port = ntohs(v4->sin_port);
  return std::string(host) + ":" + std::to_string(port);
}

// A listening socket on one resolved address, or -1 with the reason.
int ListenOn(const sockaddr* address, socklen_t length, bool dualStack, std::string& why) {
  // Created non-blocking and close-on-exec.
  const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    why = Lowercased(std::strerror(errno));
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address->sa_family == AF_INET6) {
    // [::] alone serves IPv4 too; a named IPv6 address serves itself only,
    // so that the same port can be bound on the host's IPv4 address beside it.
    const int v6only = dualStack ? 0 : 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  }
  // If either bind or listen fails, `why` holds that call's errno text and the socket is closed.
  if (::bind(fd, address, length) != 0 || ::listen(fd, kListenBacklog) != 0) {
    why = Lowercased(std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

// A listening socket together with its address as shown in messages and in listening_.
struct Bound {
  int fd;
  std::string shown;
};

// Every socket one listen address stands for: "" is every address (IPv6 and
// IPv4 on one socket where the host has IPv6), a name every address it has.
bool Resolve(const ListenAddress& address, std::vector<Bound>& bound, std::string& error) {
  // Host "::1" with port 9641 gives "[::1]:9641"; IPv4 addresses and names are shown as given.
  const std::string given = (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) +
                            ":" + std::to_string(address.port);
  std::string why;
  if (address.host.empty()) {
    sockaddr_in6 any6{};
    any6.sin6_family = AF_INET6;
    any6.sin6_addr = in6addr_any;
    any6.sin6_port = htons(address.port);
    // Tries the dual-stack [::] socket first.
    int fd = ListenOn(reinterpret_cast<sockaddr*>(&any6), sizeof any6, true, why);
    if (fd < 0 && (errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL)) {
      sockaddr_in any4{};
      any4.sin_family = AF_INET;
      any4.sin_addr.s_addr = htonl(INADDR_ANY);
      any4.sin_port = htons(address.port);
      fd = ListenOn(reinterpret_cast<sockaddr*>(&any4), sizeof any4, false, why);
    }
    if (fd < 0) {
      error = "cannot listen on " + given + ": " + why;
      return false;
    }
    bound.push_back({fd, given});
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_PASSIVE asks for addresses suitable for bind; AI_NUMERICSERV skips the service lookup,
  // since the port is a number.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (const int failed = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); failed != 0) {
    error = "cannot listen on " + given + ": " + Lowercased(::gai_strerror(failed));
    return false;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const std::string shown = ShownAddress(a->ai_addr);
    bool again = false;
    // Skips an address already bound, whether by this listen address or an earlier one, so a
    // duplicate does not fail with "address in use".
    for (const Bound& b : bound) again = again || b.shown == shown;
    if (again) continue;
    // Each resolved address gets a socket of its own with IPV6_V6ONLY set, so IPv4 and IPv6
    // sockets can share the port.
    const int fd = ListenOn(a->ai_addr, a->ai_addrlen, false, why);
    if (fd < 0) {
      error = "cannot listen on " + (shown == given ? given : given + " (" + shown + ")") + ": " + why;
      ::freeaddrinfo(found);
      // Sockets already pushed into `bound` are left for the caller to close.
      return false;
    }
    bound.push_back({fd, shown});
  }
  ::freeaddrinfo(found);
  return true;
}

// Called when libmicrohttpd frees the response; it deletes the string that Queue allocated.
extern "C" void FreeBody(void* body) { delete static_cast<std::string*>(body); }

// The body is handed over, not copied: a large table's page is held once.
MHD_Result Queue(MHD_Connection* connection, unsigned status, std::string body, const char* type) {
  // The string lives on the heap until FreeBody runs; if creating the response fails, Queue
  // deletes it itself.
  auto* owned = new std::string(std::move(body));
  MHD_Response* response =
      MHD_create_response_from_buffer_with_free_callback_cls(owned->size(), owned->data(), &FreeBody, owned);
  if (response == nullptr) {
    delete owned;
    return MHD_NO;
  }
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  // Drops this function's reference to the response; the queued response stays with the
  // connection.
  MHD_destroy_response(response);
  return queued;
}

extern "C" void LogServerError(void* context, const char* format, va_list arguments) {
  char text[512];
  // Messages longer than 511 characters are cut short.
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  // Handshakes of strangers and dropped clients are not the operator's concern.
  static_cast<Logger*>(context)->Log(LogLevel::Debug, "web server", {{"detail", message}});
}

}  // namespace

// Only the parts of a request that Answer reads: the connection, the URL and the method, with null
// pointers replaced by "".
struct WebServer::Request {
  MHD_Connection* connection;
  std::string url;
  std::string method;
};

namespace {

extern "C" MHD_Result OnRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                                const char* /*version*/, const char* /*uploadData*/, size_t* uploadSize,
                                void** state) {
  // Nothing the exporter serves takes a body: whatever a client sends is
  // read and dropped.
  if (*state != nullptr) {
    *uploadSize = 0;
    // Later calls for the same request carry chunks of the body; setting *uploadSize to 0 marks
    // each chunk as consumed.
    return MHD_YES;
  }
  // Only the address matters. A non-null *state marks the request as already answered on its first
  // call.
  static int marker = 0;
  *state = &marker;
  WebServer::Request request{connection, url != nullptr ? url : "", method != nullptr ? method : ""};
  // The answer is queued on the first call, once the headers are in.
  return static_cast<WebServer*>(context)->Answer(request) != 0 ? MHD_YES : MHD_NO;
}

}  // namespace

// users_ starts as a shared copy of the configured users; SetUsers swaps in a new map later.
WebServer::WebServer(const WebServerSettings& settings, MetricsText metrics, Logger& log)
    : settings_(settings),
      metrics_(std::move(metrics)),
      log_(log),
      users_(std::make_shared<const std::map<std::string, std::string>>(settings.users)) {}

std::unique_ptr<WebServer> WebServer::Start(const WebServerSettings& settings, MetricsText metrics, Logger& log,
                                            std::string& error) {
  // Created before binding so that its address can serve as each daemon's request context.
  std::unique_ptr<WebServer> server(new WebServer(settings, std::move(metrics), log));
  std::vector<Bound> bound;
  for (const ListenAddress& address : settings.addresses) {
    // Every address is resolved and bound before any daemon starts. On a failure, every socket
    // bound so far is closed.
    if (!Resolve(address, bound, error)) {
      for (const Bound& b : bound) ::close(b.fd);
      return nullptr;
    }
  }
  // Each daemon runs its own internal threads, a pool of settings.threads.
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG;
  if (settings.tls) flags |= MHD_USE_TLS;
  for (std::size_t i = 0; i < bound.size(); ++i) {
    MHD_Daemon* daemon = nullptr;
    if (settings.tls) {
      // The certificate and key pointers come from the server's own settings_, which live as long
      // as the daemons do.
      daemon = MHD_start_daemon(
          flags, 0, nullptr, nullptr, &OnRequest, server.get(), MHD_OPTION_EXTERNAL_LOGGER, &LogServerError,
          &server->log_, MHD_OPTION_LISTEN_SOCKET, bound[i].fd,
          MHD_OPTION_THREAD_POOL_SIZE, settings.threads, MHD_OPTION_CONNECTION_TIMEOUT,
          settings.idleTimeoutSeconds, MHD_OPTION_PER_IP_CONNECTION_LIMIT, settings.connectionsPerClient,
          MHD_OPTION_CONNECTION_LIMIT, kMostConnections, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
          MHD_OPTION_HTTPS_MEM_CERT,
          server->settings_.tls->certificatePem.c_str(), MHD_OPTION_HTTPS_MEM_KEY,
          server->settings_.tls->keyPem.c_str(), MHD_OPTION_END);
    } else {
      daemon = MHD_start_daemon(
          flags, 0, nullptr, nullptr, &OnRequest, server.get(), MHD_OPTION_EXTERNAL_LOGGER, &LogServerError,
          &server->log_, MHD_OPTION_LISTEN_SOCKET, bound[i].fd,
          MHD_OPTION_THREAD_POOL_SIZE, settings.threads, MHD_OPTION_CONNECTION_TIMEOUT,
          settings.idleTimeoutSeconds, MHD_OPTION_PER_IP_CONNECTION_LIMIT, settings.connectionsPerClient,
          MHD_OPTION_CONNECTION_LIMIT, kMostConnections, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
          MHD_OPTION_END);
    }
    if (daemon == nullptr) {
      error = "cannot serve on " + bound[i].shown +
              (settings.tls ? ": the TLS certificate or key is not usable (PEM files that belong together?)"
                            : ": the web server did not start");
      // Sockets from i onward were not handed to a running daemon; the earlier ones close when
      // their daemons stop.
      for (std::size_t j = i; j < bound.size(); ++j) ::close(bound[j].fd);
      return nullptr;  // the daemons started so far stop with the server
    }
    server->daemons_.push_back(daemon);
    server->listening_.push_back(bound[i].shown);
  }
  return server;
}

WebServer::~WebServer() {
  // Stops at once: connections still open, a slow scraper's too, are closed.
  for (MHD_Daemon* daemon : daemons_) MHD_stop_daemon(daemon);
}

void WebServer::SetUsers(std::map<std::string, std::string> users) {
  // The map is built before taking the lock, so the lock covers only the pointer swap. Requests
  // already being checked keep the map they copied.
  auto fresh = std::make_shared<const std::map<std::string, std::string>>(std::move(users));
  const std::lock_guard<std::mutex> guard(usersLock_);
  users_ = std::move(fresh);
}

bool WebServer::Authorized(const std::string& user, const std::string& password) {
  std::shared_ptr<const std::map<std::string, std::string>> users;
  {
    const std::lock_guard<std::mutex> guard(usersLock_);
    // Copying the pointer under the lock keeps that map alive for the whole check, even if
    // SetUsers replaces it meanwhile.
    users = users_;
  }
  // With no users configured, every request is let through.
  if (users->empty()) return true;
  const auto found = users->find(user);
  // An unknown user costs a hash check too, so that the answer's time does
  // not tell which user names exist.
  static const std::string kUnknownUser = "$2b$10$abcdefghijklmnopqrstuu4T826PRnz0Hu6YlprUuxkZxOOj5Fw5S";
  // The password is checked before `found` is consulted, so known and unknown user names cost the
  // same bcrypt work.
  const bool matches = PasswordMatches(password, found != users->end() ? found->second : kUnknownUser);
  return found != users->end() && matches;
}

int WebServer::Answer(Request& request) {
  MHD_Connection* connection = request.connection;
  // Only GET and HEAD are served; any other method gets 405 with an Allow header and an empty
  // body.
  if (request.method != MHD_HTTP_METHOD_GET && request.method != MHD_HTTP_METHOD_HEAD) {
    MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return 0;
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_METHOD_NOT_ALLOWED, response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
  }
  bool authenticated = false;
  {
    char* password = nullptr;
    // Both strings are allocated by libmicrohttpd and freed with MHD_free; user is null when the
    // request carries no Basic header.
    char* user = MHD_basic_auth_get_username_password(connection, &password);
    // A request without credentials passes only when no users are configured; otherwise it is
    // checked as user "" and fails.
    authenticated = Authorized(user != nullptr ? user : "", password != nullptr ? password : "");
    if (password != nullptr) {
      // The password is cleared before its memory is freed.
      std::memset(password, 0, std::strlen(password));
      MHD_free(password);
    }
    // Logged only when credentials were sent and refused; a request with no credentials at all is
    // not logged.
    if (!authenticated && user != nullptr && log_.Enabled(LogLevel::Debug)) {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      log_.Log(LogLevel::Debug, "refused a request with wrong credentials",
               {{"client", info != nullptr ? ShownAddress(info->client_addr) : std::string("?")}});
    }
    if (user != nullptr) MHD_free(user);
  }
  if (!authenticated) {
    const std::string body = "Unauthorized\n";
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return 0;
    // Queues a 401 that carries a WWW-Authenticate header naming kRealm.
    const MHD_Result queued = MHD_queue_basic_auth_fail_response(connection, kRealm, response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
  }
  if (request.url == settings_.telemetryPath) {
    // The URL must match the telemetry path exactly; the metrics text is produced fresh for each
    // request.
    return Queue(connection, MHD_HTTP_OK, metrics_(), kMetricsType) == MHD_YES;
  }
  if (request.url == "/") {
    return Queue(connection, MHD_HTTP_OK, settings_.landingPage, "text/html; charset=utf-8") == MHD_YES;
  }
  // Any other path gets 404.
  return Queue(connection, MHD_HTTP_NOT_FOUND, "Not Found\n", "text/plain; charset=utf-8") == MHD_YES;
}

}  // namespace kt3exporter
