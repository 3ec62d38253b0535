// A list of observers that may change while it is being notified: an observer removed during a
// notification is not told afterwards, and one added during it is told in the same pass
// (NOTIFY_ALL) or from the next one on (NOTIFY_EXISTING_ONLY). An observer is in the list at
// most once; adding it again is refused with a failed debug check.
//
//   ObserverList<CaptureObserver> observers_;
//   FOR_EACH_OBSERVER(CaptureObserver, observers_, OnVideoReceived(data));
//
// Not thread-safe: the list, and every notification, stays on one thread.
#ifndef BASE_OBSERVER_LIST_H_
#define BASE_OBSERVER_LIST_H_

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "base/logging.h"

template <class ObserverType>
class ObserverListBase {
 public:
  enum NotificationType { NOTIFY_ALL, NOTIFY_EXISTING_ONLY };

  // Walks the list as it was when the walk began (or, for NOTIFY_ALL, as it grows); the list
  // must outlive the walk.
  class Iterator {
   public:
    explicit Iterator(ObserverListBase<ObserverType>& list)
        : list_(list),
          index_(0),
          max_index_(list.type_ == NOTIFY_ALL ? std::numeric_limits<size_t>::max()
                                              : list.observers_.size()) {
      ++list_.notify_depth_;
    }
    ~Iterator() {
      if (--list_.notify_depth_ == 0) list_.Compact();
    }
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;

    ObserverType* GetNext() {
      auto& observers = list_.observers_;
      size_t end = std::min(max_index_, observers.size());
      while (index_ < end && !observers[index_]) ++index_;
      return index_ < end ? observers[index_++] : nullptr;
    }

   private:
    ObserverListBase<ObserverType>& list_;
    size_t index_;
    size_t max_index_;
  };

  ObserverListBase() = default;
  explicit ObserverListBase(NotificationType type) : type_(type) {}
  ObserverListBase(const ObserverListBase&) = delete;
  ObserverListBase& operator=(const ObserverListBase&) = delete;

  void AddObserver(ObserverType* observer) {
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) {
      NOTREACHED() << "Observers can only be added once!";
      return;
    }
    observers_.push_back(observer);
  }

  // Removing an observer that is not in the list does nothing.
  void RemoveObserver(ObserverType* observer) {
    auto found = std::find(observers_.begin(), observers_.end(), observer);
    if (found == observers_.end()) return;
    // During a walk the slot is only emptied, so the walk's position stays right.
    if (notify_depth_)
      *found = nullptr;
    else
      observers_.erase(found);
  }

  bool HasObserver(const ObserverType* observer) const {
    return observer &&
           std::find(observers_.begin(), observers_.end(), observer) != observers_.end();
  }

  void Clear() {
    if (notify_depth_)
      std::fill(observers_.begin(), observers_.end(), nullptr);
    else
      observers_.clear();
  }

  bool might_have_observers() const { return !observers_.empty(); }

 protected:
  size_t size() const { return observers_.size(); }

 private:
  void Compact() {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), nullptr), observers_.end());
  }

  std::vector<ObserverType*> observers_;
  int notify_depth_ = 0;
  NotificationType type_ = NOTIFY_ALL;
};

template <class ObserverType, bool check_empty = false>
class ObserverList : public ObserverListBase<ObserverType> {
 public:
  using typename ObserverListBase<ObserverType>::NotificationType;

  ObserverList() = default;
  explicit ObserverList(NotificationType type) : ObserverListBase<ObserverType>(type) {}

  ~ObserverList() {
    // An owner that expects everyone to have left before it dies says so with check_empty.
    if (check_empty) DCHECK(this->size() == 0U) << "observers left in the list";
  }
};

#define FOR_EACH_OBSERVER(ObserverType, observer_list, func)                                     \
  do {                                                                                           \
    if ((observer_list).might_have_observers()) {                                                \
      typename ObserverListBase<ObserverType>::Iterator it_inside_observer_macro(observer_list); \
      ObserverType* obs;                                                                         \
      while ((obs = it_inside_observer_macro.GetNext()) != nullptr) obs->func;                   \
    }                                                                                            \
  } while (0)

#endif  // BASE_OBSERVER_LIST_H_
