// The engine's exception family. Every member carries its class name and a message and prints
// as "Name: message". Socket, HTTP and parameter failures inside the engine are thrown as members
// of this family; the session loops catch them by reference to BaseException.
#ifndef ENGINE_TRANSPORT_UTIL_BASE_EXCEPTION_H_
#define ENGINE_TRANSPORT_UTIL_BASE_EXCEPTION_H_

#include <exception>
#include <string>

#include "engine/ostrel_export.h"

namespace ostrel {

class OSTREL_EXPORT BaseException : public std::exception {
 public:
  BaseException(const std::string& name, const std::string& message);
  BaseException(const BaseException& other);
  ~BaseException() override;

  std::string GetMessage() const;
  virtual std::string GetName() const;
  // GetName() + ": " + message.
  std::string ToString() const;

 private:
  std::string message_;
  std::string name_;
};

class OSTREL_EXPORT ParameterException : public BaseException {
 public:
  explicit ParameterException(const std::string& message);
  ParameterException(const ParameterException& other);
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_UTIL_BASE_EXCEPTION_H_
