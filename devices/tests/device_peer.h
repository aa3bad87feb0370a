#pragma once
// Test helpers for the device command wire: hex texts as bytes, and a scripted peer on loopback that
// takes one frame a connection and answers fixed bytes (or closes without answering).
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/net_socket.h"

namespace kx::testing {

using TBytes = std::vector<uint8_t>;

inline TBytes HexBytes(std::string_view hex) {
  TBytes out;
  int hi = -1;
  for (char ch : hex) {
    int v;
    if (ch >= '0' && ch <= '9') v = ch - '0';
    else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
    else continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

inline bool RecvAll(platform::TSocket s, uint8_t* p, size_t n) {
  while (n > 0) {
    const int64_t got = platform::SocketRecv(s, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

inline bool SendAll(platform::TSocket s, const TBytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int64_t sent = platform::SocketSend(s, bytes.data() + done, bytes.size() - done);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

// One frame of a connection (keep-alive frames skipped); empty when the connection ended first.
inline TBytes ReadFrame(platform::TSocket s) {
  for (;;) {
    uint8_t head[4];
    if (!RecvAll(s, head, 4)) return {};
    const uint32_t word = head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t(head[3]) << 24);
    if (word == 0) continue;
    const uint32_t size = word & 0xFFFFFF;
    if (size < 4) return {};
    TBytes frame(head, head + 4);
    frame.resize(size);
    if (!RecvAll(s, frame.data() + 4, size - 4)) return {};
    return frame;
  }
}

// A numbered-field record laid out by hand as doc/device_commands.md and doc/obj_maker.md give it
// (compact container, cells in depth-first pre-order), independent of the record writer.
struct TWireValue {
  enum Kind { None, Int, Bool, Str, Float, Object, Node } kind = None;
  int32_t i = 0;
  std::string s;
  long double f = 0;
  TBytes object;
  std::vector<TWireValue> node;
};
inline TWireValue WInt(int32_t v) { TWireValue w; w.kind = TWireValue::Int; w.i = v; return w; }
inline TWireValue WBool(bool v) { TWireValue w; w.kind = TWireValue::Bool; w.i = v ? -1 : 0; return w; }
inline TWireValue WStr(std::string v) { TWireValue w; w.kind = TWireValue::Str; w.s = std::move(v); return w; }
inline TWireValue WFloat(long double v) { TWireValue w; w.kind = TWireValue::Float; w.f = v; return w; }
inline TWireValue WNone() { return {}; }
inline TWireValue WNode(std::vector<TWireValue> v) { TWireValue w; w.kind = TWireValue::Node; w.node = std::move(v); return w; }
TBytes WireRecord(const std::vector<TWireValue>& fields);
inline TWireValue WObject(const std::vector<TWireValue>& fields) {
  TWireValue w; w.kind = TWireValue::Object; w.object = WireRecord(fields); return w;
}

inline void PutU32(TBytes& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
inline void PutU32At(TBytes& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
inline void PutCell(TBytes& out, uint8_t type, const TBytes& payload) {
  PutU32(out, (uint32_t(type) << 24) | uint32_t(payload.size() + 4));
  out.insert(out.end(), payload.begin(), payload.end());
}
// Appends the NODE of the fields and the cells below it; `out` starts at the container's start.
inline void PutNode(TBytes& out, const std::vector<TWireValue>& fields) {
  const size_t node = out.size();
  PutU32(out, (254u << 24) | uint32_t(4 + 4 * fields.size()));
  for (size_t k = 0; k < fields.size(); ++k) PutU32(out, 0);
  for (size_t k = 0; k < fields.size(); ++k) {
    const TWireValue& f = fields[k];
    if (f.kind == TWireValue::None) continue;
    PutU32At(out, node + 4 + 4 * k, static_cast<uint32_t>(out.size()));
    TBytes p;
    switch (f.kind) {
      case TWireValue::Int:
      case TWireValue::Bool:
        PutU32(p, static_cast<uint32_t>(f.i));
        PutCell(out, f.kind == TWireValue::Int ? 6 : 5, p);
        break;
      case TWireValue::Str:
        p.assign(f.s.begin(), f.s.end());
        p.push_back(0);
        PutCell(out, 8, p);
        break;
      case TWireValue::Float: {
        p.push_back(0xFF);
        uint8_t raw[16] = {};
        std::memcpy(raw, &f.f, sizeof f.f);
        p.insert(p.end(), raw, raw + 10);
        PutCell(out, 7, p);
        break;
      }
      case TWireValue::Object: out.insert(out.end(), f.object.begin(), f.object.end()); break;
      case TWireValue::Node: PutNode(out, f.node); break;
      default: break;
    }
  }
}
inline TBytes WireRecord(const std::vector<TWireValue>& fields) {
  TBytes out;
  PutU32(out, 0);
  PutU32(out, fields.empty() ? 0 : 12);
  PutU32(out, 4);
  if (!fields.empty()) PutNode(out, fields);
  PutU32At(out, 0, (100u << 24) | uint32_t(out.size()));
  return out;
}
// The envelope of a list of (class name, command record) pairs for a device.
inline TBytes WireEnvelope(int32_t code, const std::string& device, const std::vector<TWireValue>& commands) {
  return WireRecord({WInt(code), WObject({WStr(device), WObject(commands)}), WStr("")});
}

// Serves `connections` connections in turn: reads one frame, hands it to `answer` and sends what that
// returns (nothing: the connection is closed unanswered).
class TScriptedPeer {
 public:
  using TAnswer = std::function<TBytes(const TBytes& request)>;
  TScriptedPeer(int connections, TAnswer answer) : answer_(std::move(answer)) {
    listener_ = platform::SocketListenLoopback(0, port_);
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i) {
        const platform::TSocket s = platform::SocketAccept(listener_);
        if (s == platform::kNoSocket) return;
        TBytes request = ReadFrame(s);
        requests.push_back(request);
        const TBytes reply = answer_(request);
        if (!reply.empty()) SendAll(s, reply);
        platform::SocketShutdown(s);
        platform::SocketClose(s);
      }
    });
  }
  ~TScriptedPeer() {
    Join();
    platform::SocketClose(listener_);
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  uint16_t Port() const { return port_; }

  std::vector<TBytes> requests;  // read after Join

 private:
  TAnswer answer_;
  platform::TSocket listener_ = platform::kNoSocket;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace kx::testing
