/*
 * Keeps a name and a message in each exception and joins them on request; the derived class passes
 * its own class name up to the base constructor.
 */
#include "engine/transport/util/base_exception.h"

namespace ostrel {

BaseException::BaseException(const std::string& name, const std::string& message)
    : message_(message), name_(name) {}

BaseException::BaseException(const BaseException& other)
    : std::exception(other), message_(other.message_), name_(other.name_) {}

BaseException::~BaseException() = default;

std::string BaseException::GetMessage() const { return message_; }

std::string BaseException::GetName() const { return name_; }

// GetName() is virtual, so an override changes this prefix too.
std::string BaseException::ToString() const { return GetName() + ": " + message_; }

ParameterException::ParameterException(const std::string& message)
    : BaseException("ParameterException", message) {}

ParameterException::ParameterException(const ParameterException& other) = default;

}  // namespace ostrel
