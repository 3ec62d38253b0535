// Where a URL request stands: running (IO_PENDING), done (SUCCESS), or ended by a cancel or a
// failure, with the kit's error number.
#ifndef NET_URL_REQUEST_STATUS_H_
#define NET_URL_REQUEST_STATUS_H_

namespace net {

class URLRequestStatus {
 public:
  enum Status { SUCCESS = 0, IO_PENDING, CANCELED, FAILED };

  URLRequestStatus() = default;
  URLRequestStatus(Status status, int error) : status_(status), error_(error) {}

  Status status() const { return status_; }
  int error() const { return error_; }
  bool is_success() const { return status_ == SUCCESS || status_ == IO_PENDING; }
  bool is_io_pending() const { return status_ == IO_PENDING; }

 private:
  Status status_ = SUCCESS;
  int error_ = 0;
};

}  // namespace net

#endif  // NET_URL_REQUEST_STATUS_H_
