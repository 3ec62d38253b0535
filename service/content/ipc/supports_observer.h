// A base for classes that keep a list of observers: AddObserver / RemoveObserver for the
// users, the list for the class itself. Adding an observer twice fails a check and changes
// nothing.
#ifndef SERVICE_CONTENT_IPC_SUPPORTS_OBSERVER_H_
#define SERVICE_CONTENT_IPC_SUPPORTS_OBSERVER_H_

#include "base/observer_list.h"

namespace content {

template <class ObserverType>
class SupportsObserver {
 public:
  void AddObserver(ObserverType* observer) { observers_.AddObserver(observer); }
  void RemoveObserver(ObserverType* observer) { observers_.RemoveObserver(observer); }
  bool HasObserver(const ObserverType* observer) const {
    return observers_.HasObserver(observer);
  }

 protected:
  SupportsObserver() = default;
  ~SupportsObserver() = default;

  ObserverList<ObserverType>& observers() { return observers_; }

 private:
  ObserverList<ObserverType> observers_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_IPC_SUPPORTS_OBSERVER_H_
