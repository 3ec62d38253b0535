// The private publisher's connection to its media server. On the creating thread (the main
// thread) it runs "SendThread", asks the upload-address resolver where to publish, connects,
// asks the server to accept the stream (354), reads its answer (355) and then carries the
// sender's packets (356). It reconnects after errors by the rule of ReconnectPolicy and tells
// its event handler what happened.
//
// A 355 accepts the stream only with state 0 and the stream's own id; any other answer is a
// refusal: the handler learns it with its reason, no media is carried and no reconnect follows.
// Only the first acceptance of a connection reaches the handler.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PUBLISH_CONNECT_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PUBLISH_CONNECT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/thread_checker.h"
#include "base/time/time.h"
#include "service/base_additions/thread_ex.h"
#include "service/media/base/buffer.h"
#include "service/media/base/live_params.h"
#include "service/media/live/private_road/proto_stream_transport.h"
#include "service/media/live/private_road/publish_address_resolver2.h"
#include "service/media/live/private_road/publish_params.h"
#include "service/media/live/private_road/reconnect_policy.h"

namespace media {

// Upload statuses of the connection.
inline constexpr int kUploadStatusAccepted = 1000;
inline constexpr int kUploadStatusInvalidStreamId = 1001;
inline constexpr int kUploadStatusInvalidUploadToken = 1002;
inline constexpr int kUploadStatusPublishFailed = 1007;
inline constexpr char kAcceptedText[] = "sucess!";
inline constexpr char kInvalidStreamIdText[] = "invalid stream id!";
inline constexpr char kInvalidUploadTokenText[] = "invalid upload token!";
inline constexpr char kInvalidStreamStateText[] = "invalid stream state!";

class PublishConnect final : public ProtoStreamTransport::Listener,
                       public PublishAddressResolver2::Listener,
                       public base::ThreadEx::Delegate {
 public:
  class EventHandler {
   public:
    virtual void OnStreamState(bool accepted, const std::string& text) = 0;
    virtual void OnDisconnected(int net_error, const std::string& text) = 0;
    virtual void OnPublishFailed(int code, const std::string& text) = 0;
    virtual void OnSendCompleted(bool ok) = 0;
    virtual void OnUploadStatus(int code, const std::string& text) = 0;

   protected:
    ~EventHandler() = default;
  };

  // Where the delayed reconnects go: the default posts them to the thread's loop with the
  // delay; a test sees each delay and runs the task when it likes.
  class DelaySource {
   public:
    virtual void PostDelayedTask(base::Thread* thread, const tracked_objects::Location& from_here,
                                 const base::Closure& task, base::TimeDelta delay) = 0;

   protected:
    ~DelaySource() = default;
  };

  // `delay_source` may be null (the thread's own delays) and must outlive the connection.
  explicit PublishConnect(EventHandler* event_handler, DelaySource* delay_source = nullptr);
  ~PublishConnect();
  PublishConnect(const PublishConnect&) = delete;
  PublishConnect& operator=(const PublishConnect&) = delete;

  bool Connect(const LiveParams& params, bool use_resolved_stream);
  void Disconnect();
  // Dropped unless the stream is accepted and "SendThread" runs.
  void SendBuffer(scoped_refptr<Buffer> packet);
  // Whether a packet waits for the one in flight to complete: only then does its completion
  // wake this thread's loop (see ProtoStreamTransport::SetSendCompletionAwaited).
  void SetPacketWaiting(bool waiting);
  void SetSocketBuffers(uint32_t send_kib, uint32_t receive_kib);

  bool IsConnected() const;
  LiveParams GetLiveParams() const;

  // base::ThreadEx::Delegate, on "SendThread":
  void OnInit(base::ThreadEx* thread) override;
  void OnCleanUp(base::ThreadEx* thread) override;

  // PublishAddressResolver2::Listener:
  void OnPublishAddress(const PublishParams& params) override;
  void OnResolveError(uint16_t code, const std::string& text) override;

  // ProtoStreamTransport::Listener:
  void OnConnected() override;
  void OnConnectError(int net_error) override;
  void OnSendCompleted(bool ok) override;
  void OnPacket(scoped_refptr<Buffer> packet) override;

 private:
  void StopSendThread();
  void RequestStreamState();
  void TakeResolvedStream();

  EventHandler* const event_handler_;
  DelaySource* const delay_source_;
  const scoped_refptr<base::MessageLoopProxy> creator_loop_;

  // The creating thread only.
  LiveParams live_params_;
  PublishParams publish_params_;
  bool connected_ = false;
  bool use_resolved_stream_ = false;
  uint32_t send_buffer_kib_ = ProtoStreamTransport::kDefaultBufferKib;
  uint32_t receive_buffer_kib_ = ProtoStreamTransport::kDefaultBufferKib;
  ReconnectPolicy reconnect_;
  std::unique_ptr<base::ThreadEx> send_thread_;

  // Made and dropped on "SendThread"; the creating thread reads them only while that thread
  // runs (after its start returned, before its stop).
  scoped_refptr<ProtoStreamTransport> transport_;
  scoped_refptr<PublishAddressResolver2> resolver_;

  base::ThreadChecker thread_checker_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PUBLISH_CONNECT_H_
