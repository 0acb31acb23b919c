// The server of the interview in a browser: the request handler (one
// function of a parsed request, so that tests and the fuzzer call it
// without a socket) and the HTTP server around it.
#ifndef POLLIX_WEBSERVE_H
#define POLLIX_WEBSERVE_H

#include <httplib.h>

#include <atomic>
#include <string>

#include "defaults.h"
#include "webstudy.h"

/* Answers one request of the study: a page, a redirect or a refusal.
 * Never throws for anything a request holds. */
void webhandle(study* s, const httplib::Request& req, httplib::Response& res);

/*
 * The HTTP server: cpp-httplib's parser and routing, with each connection
 * handled here so that a whole request must arrive within a deadline (a
 * client sending one byte a second is cut off, not waited for), the
 * connections waiting for a thread are bounded (beyond, 503 at once), and a
 * connection is kept open for a next request only while threads are free.
 */
struct webserver : httplib::Server {
  study* s;
  std::atomic<int> active{0};        // connections being served
  std::atomic<int> waiting{0};       // connections waiting for a thread
  int requesttime = webrequesttime;  // seconds a whole request may take
  unsigned threads = webthreads;     // threads serving connections
  int queuemax = webqueuemax;        // connections that may wait for one
  explicit webserver(study* st);
  /* Binds addr:port (port 0: any free one); the port bound, or -1. */
  int bind(const std::string& addr, int port);
  /* Stops the server: no new connection, and each open one ends after
   * the request it is serving (the library's stop() alone leaves kept
   * connections open for as long as their clients go on). */
  void halt();
  std::atomic<bool> stopping{false};

 private:
  bool process_and_close_socket(socket_t sock) override;
};

#endif
