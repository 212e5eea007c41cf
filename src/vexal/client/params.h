#pragma once
// Parameters: the named, indexed values that the host, the audio thread and the editor
// share. The host sees a normalised double in [0, 1]; each class maps it to its plain
// value. Every parameter guards its value with its own lock, held for the single read or
// write only; listeners, host calls and mappings run outside it.

#include "vexal/core/lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexal {

class Client;
class Parameter;

// How widgets learn of a parameter's changes. Called on the thread that made the change
// (the audio thread included), so each reaction must be short and thread-safe.
class IParameterListener
{
public:
    virtual ~IParameterListener() = default;
    // Called after every value write, outside the parameter's lock.
    virtual void onParameterChanged(Parameter& parameter) = 0;
    // Called on the editor's thread when a widget starts an edit gesture.
    virtual void onBeginParameterEdit(Parameter& parameter) = 0;
    // Called on the editor's thread when a widget ends an edit gesture.
    virtual void onEndParameterEdit(Parameter& parameter) = 0;
};

class Parameter
{
public:
    virtual ~Parameter();
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    Client& client() const { return client_; }
    int index() const { return index_; }

    virtual const std::string& name() const;
    virtual const std::string& label() const;

    // Called by the host binding (any host thread) and by program loads: stores the
    // mapped value and notifies the listeners; the host is not called back.
    virtual void setFromHost(double normalized);
    virtual double getForHost() const;
    // The host's display text: at most size - 1 characters and a NUL.
    virtual void toDisplayN(char* buffer, size_t size) const;

    // Called on the editor's thread while the editor is built or destroyed. Safe against
    // notifications running on other threads at the same time.
    virtual void addListener(IParameterListener* listener);
    // Removes the first entry that is this listener; nothing when it is absent. Returns once
    // no notification running on another thread can still call it, so the listener may be
    // destroyed next. Never called from inside this parameter's own notifications.
    virtual void removeListener(IParameterListener* listener);

    // Called on the editor's thread around a widget's gesture: the host first, then the
    // listeners.
    virtual void beginParamEdit();
    virtual void endParamEdit();

    virtual double getNormalizedDefault() const = 0;
    virtual void setNormalized(double normalized) = 0;
    virtual double getNormalized() const = 0;
    // The value's text written with snprintf: at most size - 1 characters and a NUL.
    virtual void toStringN(char* buffer, size_t size) const = 0;

    // Tells every listener, in registration order, that the value changed.
    virtual void notifyListeners();

    // Releases the lock once; later calls do nothing. The destructor calls it.
    void destroy();
    bool initialized() const { return initialized_; }

    // The listeners as registered, in order (a snapshot).
    std::vector<IParameterListener*> listeners() const;

protected:
    Parameter(Client& client, int index, std::string name, std::string label);

    // Tells the host of a widget's edit, with the normalised value as stored.
    void reportEditToHost();

    mutable UncheckedMutex valueMutex;

private:
    using ListenerList = std::vector<IParameterListener*>;
    // Copy-on-write: notifications take the current list under listMutex_ and call it
    // after unlocking; a change installs a new list, so a list in use is never altered
    // or freed under a notification.
    std::shared_ptr<const ListenerList> listenerSnapshot() const;

    // Notifications in flight, counted by the epoch in which they began: a removal moves
    // to the next epoch and waits until the previous one has none left. Any notification
    // that could hold a list with the removed listener began before that move.
    class NotificationScope;
    std::atomic<uint32_t> epoch_{0};
    std::atomic<int32_t> inFlight_[2] = {};
    UncheckedMutex removeMutex_; // one removal waits at a time, so every epoch drains

    Client& client_;
    int32_t index_;
    std::string name_;
    std::string label_;
    std::shared_ptr<const ListenerList> listeners_;
    mutable UncheckedMutex listMutex_;
    bool initialized_ = true;
};

class BoolParameter : public Parameter
{
public:
    BoolParameter(Client& client, int index, std::string name, std::string label, bool defaultValue);

    double getNormalizedDefault() const override;
    // True unless normalized < 0.5 (a NaN gives true).
    void setNormalized(double normalized) override;
    double getNormalized() const override;
    void toStringN(char* buffer, size_t size) const override;

    // Called on the editor's thread: stores v, reports it to the host, notifies.
    virtual void setFromGUI(bool v);
    virtual bool value() const;
    virtual bool defaultValue() const;

private:
    bool value_;
    bool default_;
};

class IntParameter : public Parameter
{
public:
    IntParameter(Client& client, int index, std::string name, std::string label,
                 int32_t minValue, int32_t maxValue, int32_t defaultValue);

    double getNormalizedDefault() const override;
    // min + (max - min) * n, rounded half away from zero, clamped to [min, max].
    void setNormalized(double normalized) override;
    double getNormalized() const override;
    void toStringN(char* buffer, size_t size) const override;

    virtual int32_t value() const;

    int32_t minValue() const { return min_; }
    int32_t maxValue() const { return max_; }
    int32_t defaultValue() const { return default_; }

private:
    double toNormalized(int32_t v) const;

    int32_t value_;
    int32_t min_;
    int32_t max_;
    int32_t default_;
};

class FloatParameter : public Parameter
{
public:
    double getNormalizedDefault() const override;
    // Stores fromNormalized(n) as it comes.
    void setNormalized(double normalized) override;
    double getNormalized() const override;
    void toStringN(char* buffer, size_t size) const override;

    virtual double toNormalized(double plain) const = 0;
    virtual double fromNormalized(double normalized) const = 0;

    // The plain value under the lock; what the audio thread reads once per slice.
    double value() const;
    // Called on the editor's thread: v clamped to [min, max] (a NaN passes) is stored,
    // reported to the host and the listeners are notified.
    void setFromGUI(double v);

    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    double defaultValue() const { return default_; }

protected:
    FloatParameter(Client& client, int index, std::string name, std::string label,
                   double minValue, double maxValue, double defaultValue);

private:
    double value_;
    double min_;
    double max_;
    double default_;
};

class LinearFloatParameter : public FloatParameter
{
public:
    LinearFloatParameter(Client& client, int index, std::string name, std::string label,
                         float minValue, float maxValue, float defaultValue);

    double toNormalized(double plain) const override;
    double fromNormalized(double normalized) const override;
};

// Geometric between min and max (both of one sign, not 0); out-of-range n extrapolates.
class LogFloatParameter : public FloatParameter
{
public:
    LogFloatParameter(Client& client, int index, std::string name, std::string label,
                      double minValue, double maxValue, double defaultValue);

    double toNormalized(double plain) const override;
    double fromNormalized(double normalized) const override;
};

// Decibels from minus infinity to maxDecibels; n is the gain ratio to max raised to
// 1 / shape. Label "dB".
class GainParameter : public FloatParameter
{
public:
    GainParameter(Client& client, int index, std::string name,
                  double maxDecibels, double defaultDecibels, double shape);

    double toNormalized(double plain) const override;
    double fromNormalized(double normalized) const override;
    void toStringN(char* buffer, size_t size) const override;

    double shape() const { return shape_; }

private:
    double shape_;
};

// A power curve over [min, max]: plain = min + (max - min) * n^shape.
class PowFloatParameter : public FloatParameter
{
public:
    PowFloatParameter(Client& client, int index, std::string name, std::string label,
                      double minValue, double maxValue, double defaultValue, double shape);

    double toNormalized(double plain) const override;
    double fromNormalized(double normalized) const override;

    double shape() const { return shape_; }

private:
    double shape_;
};

} // namespace vexal
