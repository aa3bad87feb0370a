// The listening socket that test peers use: 127.0.0.1 only, a free port on request, accepted
// connections whose peer is the loopback address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/net_socket.h"

namespace kx::platform {
namespace {

TEST(NetListen, ListensOnLoopbackOnlyAndAcceptsConnections) {
  uint16_t port = 0;
  const TSocket listener = SocketListenLoopback(0, port);
  ASSERT_NE(listener, kNoSocket);
  EXPECT_NE(port, 0);
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &len), 0);
  EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_LOOPBACK));  // never the wildcard address
  EXPECT_EQ(ntohs(bound.sin_port), port);

  const TSocket client = SocketCreateTcp();
  ASSERT_TRUE(SocketConnect(client, {htonl(INADDR_LOOPBACK), port}));
  ASSERT_EQ(SocketWaitReadable(listener, 5000), 1);
  const TSocket accepted = SocketAccept(listener);
  ASSERT_NE(accepted, kNoSocket);
  TIPv4Address peer;
  ASSERT_TRUE(SocketPeerAddress(accepted, peer));
  EXPECT_EQ(DottedIPv4(peer.Host), "127.0.0.1");

  // The port is taken while the listener lives.
  uint16_t again = 0;
  EXPECT_EQ(SocketListenLoopback(port, again), kNoSocket);
  EXPECT_EQ(SocketLastError(), 10048);
  SocketClose(accepted);
  SocketClose(client);
  SocketClose(listener);
}

}  // namespace
}  // namespace kx::platform
