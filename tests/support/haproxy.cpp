/*
 * Finds an installed haproxy, writes a configuration that balances two loopback servers, and runs
 * the program as a child process for as long as a Haproxy object lives. The configuration text has
 * to be saved to a file by the caller, since the constructor takes a path.
 */
#include "tests/support/haproxy.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hostfw::test {

std::string haproxyPath()
{
    for (const char* p : {"/usr/sbin/haproxy", "/usr/bin/haproxy", "/usr/local/sbin/haproxy"})
        if (::access(p, X_OK) == 0)
            return p;
    return {};
}

std::string haproxyConfig(int port, int s1, int s2)
{
    // A request may be repeated on the other server only when it cannot have written anything. The
    // two read_call lines are alternatives: a health path, or a body ending in a method that
    // starts with Get followed by the object. A body ending in
    // "method":"GetCaleComp","object":"X"} matches; with SetCaleComp it does not, and that POST
    // loses its retry. The pattern depends on this key order and on there being no spaces, and
    // http-buffer-request makes the body available to it.
    return "global\n"
           "    maxconn 256\n"
           "defaults\n"
           "    mode http\n"
           "    timeout connect 1s\n"
           "    timeout client 10s\n"
           "    timeout server 10s\n"
           "    timeout check 1s\n"
           "    retries 2\n"
           "    option redispatch 1\n"
           "frontend cmp\n"
           "    bind 127.0.0.1:" + std::to_string(port) + "\n"
           "    option forwardfor\n"
           "    option http-buffer-request\n"
           "    unique-id-format %[uuid()]\n"
           "    unique-id-header X-Request-Id\n"
           "    default_backend cmpservers\n"
           "backend cmpservers\n"
           "    balance roundrobin\n"
           "    option httpchk GET /health\n"
           "    http-check expect status 200\n"
           "    retry-on conn-failure empty-response response-timeout\n"
           "    acl read_call path /health /health/live\n"
           "    acl read_call req.body -m reg "
           "'\"method\":\"Get[A-Za-z]*\",\"object\":\"[^\"]*\"}$'\n"
           "    http-request disable-l7-retry if METH_POST !read_call\n"
           "    http-error status 502 content-type \"application/json; charset=utf-8\" string "
           "'{\"ok\":false,\"code\":\"unavailable\",\"message\":\"O servidor de aplicação "
           "parou durante a requisição; uma alteração pode ter sido gravada ou não. Consulte "
           "antes de repetir.\"}'\n"
           "    http-error status 503 content-type \"application/json; charset=utf-8\" string "
           "'{\"ok\":false,\"code\":\"unavailable\",\"message\":\"Nenhum servidor de aplicação "
           "disponível. Tente novamente em instantes.\"}'\n"
           "    default-server inter 200ms fall 2 rise 1\n"
           "    server s1 127.0.0.1:" + std::to_string(s1) + " check\n"
           "    server s2 127.0.0.1:" + std::to_string(s2) + " check\n";
}

// Returns right after the fork, so the port may not be open yet. A failed exec shows only as the
// child's exit status 127.
Haproxy::Haproxy(const std::filesystem::path& config, const std::filesystem::path& log)
{
    const std::string bin = haproxyPath();
    m_pid = ::fork();
    if (m_pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execl(bin.c_str(), bin.c_str(), "-db", "-f", config.c_str(), nullptr);
        ::_exit(127);
    }
}

Haproxy::~Haproxy()
{
    // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
    // signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

} // namespace hostfw::test
