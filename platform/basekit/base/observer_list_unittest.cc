/*
 * Checks that a list of raw observer pointers can be changed from inside its own callbacks. Test
 * observers append to a shared log when FOR_EACH_OBSERVER reaches them, then add, remove or clear
 * entries, so the log shows who was told and in what order.
 */
#include "base/observer_list.h"

#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class Observer {
 public:
  virtual ~Observer() = default;
  virtual void OnEvent(std::vector<std::string>* log) = 0;
};

// Does what the test says when notified: log its name, then change the list.
class ActingObserver : public Observer {
 public:
  ActingObserver(const std::string& name, ObserverList<Observer>* list)
      : name_(name), list_(list) {}
  void OnEvent(std::vector<std::string>* log) override {
    log->push_back(name_);
    if (remove_self) list_->RemoveObserver(this);
    if (remove_other) list_->RemoveObserver(remove_other);
    if (add_other) {
      list_->AddObserver(add_other);
      // Cleared after use because a second pass would otherwise add the same observer again and
      // hit the duplicate check.
      add_other = nullptr;
    }
  }

  bool remove_self = false;
  Observer* remove_other = nullptr;
  Observer* add_other = nullptr;

 private:
  std::string name_;
  ObserverList<Observer>* list_;
};

TEST(ObserverListTest, DuplicateAddIsRefusedWithTheKitsText) {
  ObserverList<Observer> list;
  // Still listed when destroyed, before the list; with check_empty left false, the list's
  // destructor neither checks nor follows its pointers.
  ActingObserver a("a", &list);
  list.AddObserver(&a);
  ScopedLogCapture capture;
  list.AddObserver(&a);
  EXPECT_EQ(capture.Count("Observers can only be added once!"), 1u);
  std::vector<std::string> log;
  FOR_EACH_OBSERVER(Observer, list, OnEvent(&log));
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

TEST(ObserverListTest, ChangesDuringANotificationAreHonoured) {
  struct Case {
    const char* name;
    ObserverListBase<Observer>::NotificationType type;
    std::vector<std::string> first_pass;
    std::vector<std::string> second_pass;
  };
  // a removes b and adds d; c removes itself.
  const Case kCases[] = {
      {"notify all", ObserverListBase<Observer>::NOTIFY_ALL, {"a", "c", "d"}, {"a", "d"}},
      {"existing only", ObserverListBase<Observer>::NOTIFY_EXISTING_ONLY, {"a", "c"}, {"a", "d"}},
  };
  for (const Case& test : kCases) {
    ObserverList<Observer> list(test.type);
    ActingObserver a("a", &list), b("b", &list), c("c", &list), d("d", &list);
    a.remove_other = &b;
    a.add_other = &d;
    c.remove_self = true;
    for (Observer* observer : {&a, &b, &c}) list.AddObserver(observer);
    std::vector<std::string> log;
    // Slots go from a,b,c to a,null,c,d while a runs, then c empties its own. Under
    // NOTIFY_EXISTING_ONLY the walk is capped at index 3, so d in slot 3 waits; either way
    // compaction leaves a,d.
    FOR_EACH_OBSERVER(Observer, list, OnEvent(&log));
    EXPECT_EQ(log, test.first_pass) << test.name;
    a.remove_other = nullptr;
    log.clear();
    FOR_EACH_OBSERVER(Observer, list, OnEvent(&log));
    EXPECT_EQ(log, test.second_pass) << test.name;
    EXPECT_FALSE(list.HasObserver(&b));
    EXPECT_TRUE(list.HasObserver(&d));
  }
}

TEST(ObserverListTest, ClearDuringANotificationStopsIt) {
  ObserverList<Observer> list;
  struct Clearing : Observer {
    explicit Clearing(ObserverList<Observer>* owner) : list(owner) {}
    void OnEvent(std::vector<std::string>* log) override {
      log->push_back("clear");
      // The walk is still open here, so both slots become null but stay in place; the walk skips
      // the second and ends.
      list->Clear();
    }
    ObserverList<Observer>* list;
  } clearing(&list);
  ActingObserver after("after", &list);
  list.AddObserver(&clearing);
  list.AddObserver(&after);
  std::vector<std::string> log;
  FOR_EACH_OBSERVER(Observer, list, OnEvent(&log));
  EXPECT_EQ(log, (std::vector<std::string>{"clear"}));
  // Holds because the iterator's destructor has compacted the emptied slots by now.
  EXPECT_FALSE(list.might_have_observers());
}

}  // namespace
}  // namespace base
