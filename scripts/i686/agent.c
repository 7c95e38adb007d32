// The i686 machine's command agent and its client, one static program for
// both sides of the forwarded port.
//
//   kfx-agent serve PORT
//       (in the machine) runs one command per connection, each in a process
//       of its own, and kills what is left of it when the connection drops.
//   kfx-agent run PORT SECONDS [NAME=VALUE...] -- COMMAND ARGS...
//       (on the host) runs COMMAND in the machine at 127.0.0.1:PORT in the
//       caller's working directory, passes standard input, output and error
//       through and exits with the command's status. It gives up after
//       SECONDS (exit 124), and exits 125 when the machine does not answer.
//
// Both directions carry frames: a type byte, a 4-byte big-endian length and
// the bytes. The client opens with 'D' (working directory), 'E' (one
// NAME=VALUE), 'A' (one argument) frames and 'G', then sends standard input
// as 'I' frames, an empty one at its end. The agent answers with 'O'
// (standard output) and 'R' (standard error) frames and one 'X' frame with
// the exit status as four bytes.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// The user network's gateway: forwarded connections come from it.
#ifndef KFX_AGENT_PEER
#define KFX_AGENT_PEER "10.0.2.2"
#endif

enum { kMaxFrame = 1 << 20, kMaxArgs = 4096 };

static int WriteAll(int fd, const void* data, size_t n) {
  const char* p = data;
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

static int ReadFull(int fd, void* data, size_t n) {
  char* p = data;
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    p += r;
    n -= (size_t)r;
  }
  return 0;
}

static int SendFrame(int fd, char type, const void* data, uint32_t n) {
  unsigned char head[5] = {(unsigned char)type, (unsigned char)(n >> 24), (unsigned char)(n >> 16),
                           (unsigned char)(n >> 8), (unsigned char)n};
  if (WriteAll(fd, head, sizeof head) != 0) return -1;
  return n == 0 ? 0 : WriteAll(fd, data, n);
}

// Reads one frame into a fresh buffer (NUL-terminated for convenience).
static int ReadFrame(int fd, char* type, char** data, uint32_t* n) {
  unsigned char head[5];
  if (ReadFull(fd, head, sizeof head) != 0) return -1;
  *type = (char)head[0];
  *n = (uint32_t)head[1] << 24 | (uint32_t)head[2] << 16 | (uint32_t)head[3] << 8 | head[4];
  if (*n > kMaxFrame) return -1;
  *data = malloc(*n + 1);
  if (*data == NULL || ReadFull(fd, *data, *n) != 0) {
    free(*data);
    return -1;
  }
  (*data)[*n] = '\0';
  return 0;
}

static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// ---- agent ----

static void Refuse(int sock, const char* what, const char* detail) {
  char msg[4096];
  int n = snprintf(msg, sizeof msg, "kfx-agent: %s%s%s\n", what, detail ? ": " : "",
                   detail ? detail : "");
  SendFrame(sock, 'R', msg, (uint32_t)(n < (int)sizeof msg ? n : (int)sizeof msg - 1));
  unsigned char status[4] = {0, 0, 0, 125};
  SendFrame(sock, 'X', status, 4);
}

// Runs the command one connection asks for; returns when it has ended.
static void Serve(int sock) {
  char* dir = NULL;
  char* argv[kMaxArgs + 1];
  int argc = 0;
  for (;;) {
    char type, *data;
    uint32_t n;
    if (ReadFrame(sock, &type, &data, &n) != 0) return;
    if (type == 'G') {
      free(data);
      break;
    }
    if (type == 'D') {
      free(dir);
      dir = data;
    } else if (type == 'E') {
      if (strchr(data, '=') == NULL || putenv(data) != 0) return Refuse(sock, "bad variable", data);
    } else if (type == 'A' && argc < kMaxArgs) {
      argv[argc++] = data;
    } else {
      return Refuse(sock, "bad request", NULL);
    }
  }
  argv[argc] = NULL;
  if (argc == 0) return Refuse(sock, "no command", NULL);
  if (dir == NULL || chdir(dir) != 0)
    return Refuse(sock, "the working directory is not shared with the machine", dir);

  int in[2], out[2], err[2], probe[2];
  if (pipe(in) || pipe(out) || pipe(err) || pipe2(probe, O_CLOEXEC))
    return Refuse(sock, "pipe", strerror(errno));
  pid_t child = fork();
  if (child < 0) return Refuse(sock, "fork", strerror(errno));
  if (child == 0) {
    setsid();  // a group of its own, so a dropped connection ends all of it
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != probe[1]) close(fd);
    signal(SIGPIPE, SIG_DFL);
    execvp(argv[0], argv);
    int e = errno;
    (void)!write(probe[1], &e, sizeof e);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  close(probe[1]);
  int exec_errno = 0;
  if (read(probe[0], &exec_errno, sizeof exec_errno) == (ssize_t)sizeof exec_errno) {
    waitpid(child, NULL, 0);
    return Refuse(sock, strerror(exec_errno), argv[0]);
  }
  close(probe[0]);

  // Standard input has a process of its own, so that a command that writes
  // before it reads never waits on the agent. It also notices a dropped
  // connection, and then ends the command.
  pid_t pump = fork();
  if (pump == 0) {
    close(out[0]);
    close(err[0]);
    for (;;) {
      char type, *data;
      uint32_t n;
      if (ReadFrame(sock, &type, &data, &n) != 0 || type != 'I') {
        kill(-child, SIGKILL);
        _exit(0);
      }
      if (in[1] >= 0 && (n == 0 || WriteAll(in[1], data, n) != 0)) {
        close(in[1]);
        in[1] = -1;
      }
      free(data);
    }
  }
  close(in[1]);

  int from[2] = {out[0], err[0]};
  const char tags[2] = {'O', 'R'};
  int status = -1;
  char buf[65536];
  for (;;) {
    // Once the command has ended, what it wrote is in the pipes already; a
    // process it left behind holding them must not keep the answer back.
    if (status != -1) {
      for (int i = 0; i < 2; ++i) {
        if (from[i] < 0) continue;
        fcntl(from[i], F_SETFL, O_NONBLOCK);
        ssize_t r;
        while ((r = read(from[i], buf, sizeof buf)) > 0)
          if (SendFrame(sock, tags[i], buf, (uint32_t)r) != 0) goto gone;
      }
      break;
    }
    struct pollfd fds[2] = {{from[0], POLLIN, 0}, {from[1], POLLIN, 0}};
    int ready = poll(fds, 2, from[0] < 0 && from[1] < 0 ? 10 : 200);
    if (ready < 0 && errno != EINTR) goto gone;
    for (int i = 0; ready > 0 && i < 2; ++i) {
      if (from[i] < 0 || fds[i].revents == 0) continue;
      ssize_t r = read(from[i], buf, sizeof buf);
      if (r > 0) {
        if (SendFrame(sock, tags[i], buf, (uint32_t)r) != 0) goto gone;
      } else if (r == 0 || errno != EINTR) {
        close(from[i]);
        from[i] = -1;
      }
    }
    int ws;
    if (waitpid(child, &ws, WNOHANG) == child)
      status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  // The pump goes first: the client leaves at the status, and the pump must
  // not take that for a dropped connection.
  if (pump > 0) kill(pump, SIGKILL);
  unsigned char code[4] = {(unsigned char)(status >> 24), (unsigned char)(status >> 16),
                           (unsigned char)(status >> 8), (unsigned char)status};
  SendFrame(sock, 'X', code, 4);
  return;
gone:
  if (pump > 0) kill(pump, SIGKILL);
  kill(-child, SIGKILL);
  waitpid(child, NULL, 0);
}

static int ServeMain(int port) {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGCHLD, SIG_DFL);
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, (struct sockaddr*)&a, sizeof a) != 0 || listen(s, 64) != 0) {
    perror("kfx-agent: listen");
    return 1;
  }
  for (;;) {
    struct sockaddr_in peer;
    socklen_t len = sizeof peer;
    int c = accept4(s, (struct sockaddr*)&peer, &len, SOCK_CLOEXEC);
    if (c < 0) continue;
    // The user network forwards the host's loopback port from its gateway
    // address; nothing else may reach the agent.
    if (peer.sin_addr.s_addr != inet_addr(KFX_AGENT_PEER)) {
      close(c);
      continue;
    }
    pid_t p = fork();
    if (p == 0) {
      close(s);
      if (fork() == 0) {  // a grandchild, so no zombie waits for the loop
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Serve(c);
        _exit(0);
      }
      _exit(0);
    }
    close(c);
    if (p > 0) waitpid(p, NULL, 0);
  }
}

// ---- client ----

static int Connect(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, (struct sockaddr*)&a, sizeof a) != 0) {
    close(s);
    return -1;
  }
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

static int RunMain(int port, double seconds, char** args) {
  signal(SIGPIPE, SIG_IGN);
  const double deadline = Now() + seconds;
  int s = Connect(port);
  if (s < 0) {
    fprintf(stderr, "kfx-agent: the i686 machine does not answer on port %d: %s\n", port,
            strerror(errno));
    return 125;
  }
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == NULL) strcpy(cwd, "/");
  int ok = SendFrame(s, 'D', cwd, (uint32_t)strlen(cwd)) == 0;
  int i = 0;
  for (; ok && args[i] != NULL && strcmp(args[i], "--") != 0; ++i)
    ok = SendFrame(s, 'E', args[i], (uint32_t)strlen(args[i])) == 0;
  if (args[i] != NULL) ++i;
  for (; ok && args[i] != NULL; ++i)
    ok = SendFrame(s, 'A', args[i], (uint32_t)strlen(args[i])) == 0;
  ok = ok && SendFrame(s, 'G', NULL, 0) == 0;

  // Standard input goes from a process of its own, so that output keeps
  // flowing while input waits. A terminal is not passed on: nothing run
  // there reads one, and a client in the background would stop on it.
  pid_t pump = -1;
  if (ok && isatty(0)) {
    ok = SendFrame(s, 'I', NULL, 0) == 0;
  } else if (ok && (pump = fork()) == 0) {
    char in[65536];
    for (;;) {
      ssize_t r = read(0, in, sizeof in);
      if (r < 0 && errno == EINTR) continue;
      if (SendFrame(s, 'I', in, r > 0 ? (uint32_t)r : 0) != 0 || r <= 0) _exit(0);
    }
  }
  int answered = 0;  // anything came back: the agent is there
  int code = 125;
  while (ok) {
    const double left = deadline - Now();
    if (left <= 0) {
      fprintf(stderr, "kfx-agent: the command did not end within %.0f s\n", seconds);
      code = 124;
      break;
    }
    struct pollfd fds[1] = {{s, POLLIN, 0}};
    int ready = poll(fds, 1, left > 1 ? 1000 : (int)(left * 1000) + 1);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char type, *data;
    uint32_t n;
    if (ReadFrame(s, &type, &data, &n) != 0) {
      fprintf(stderr, "kfx-agent: the i686 machine dropped the connection%s\n",
              answered ? " before the command ended" : " without answering");
      break;
    }
    answered = 1;
    if (type == 'O' || type == 'R') {
      WriteAll(type == 'O' ? 1 : 2, data, n);
    } else if (type == 'X' && n == 4) {
      unsigned char* c = (unsigned char*)data;
      code = (int)((uint32_t)c[0] << 24 | (uint32_t)c[1] << 16 | (uint32_t)c[2] << 8 | c[3]);
      free(data);
      break;
    }
    free(data);
  }
  if (pump > 0) {
    kill(pump, SIGKILL);
    waitpid(pump, NULL, 0);
  }
  return code;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "serve") == 0) return ServeMain(atoi(argv[2]));
  if (argc >= 5 && strcmp(argv[1], "run") == 0)
    return RunMain(atoi(argv[2]), atof(argv[3]), argv + 4);
  fprintf(stderr,
          "usage: kfx-agent serve PORT\n"
          "       kfx-agent run PORT SECONDS [NAME=VALUE...] -- COMMAND ARGS...\n");
  return 2;
}
