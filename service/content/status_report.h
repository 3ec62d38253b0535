// What the media controller needs of the status reporter: reporting runs from an accepted
// start of publishing to its stop. The reporter is owned by the service's root and reached
// through the broadcast context; without one, nothing is reported.
#ifndef SERVICE_CONTENT_STATUS_REPORT_H_
#define SERVICE_CONTENT_STATUS_REPORT_H_

namespace content {

class StatusReport {
 public:
  virtual void Start() = 0;
  virtual void Stop() = 0;

 protected:
  virtual ~StatusReport() = default;
};

}  // namespace content

#endif  // SERVICE_CONTENT_STATUS_REPORT_H_
