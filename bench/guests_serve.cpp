// The guests' server alone on 127.0.0.1, for load tools: prints its port and
// token, serves until its standard input closes. Its per-address request
// limit is lifted (a load tool asks far faster than any phone); the other
// limits are the program's.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <iostream>
#include <string>

#include "catalogue/catalogue.h"
#include "party/guest_server.h"
#include "party/queue.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  SingerQueue queue((dir.path() + "/queue.json").toStdString());
  GuestServer::Options o;
  o.host = "127.0.0.1";
  o.first_port = argc > 1 ? std::atoi(argv[1]) : 18600;
  o.requests_per_minute = 100'000'000;
  o.request_burst = 1'000'000;
  GuestServer server(queue, Catalogue::builtin(), o);
  if (!server.start()) return 1;
  std::printf("%d %s\n", server.port(), server.token().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
