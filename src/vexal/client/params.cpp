/*
 * Keeps the plug-in's parameters, each mapping the host's normalised value to a stored plain value
 * and telling its registered listeners of changes. A host write goes setFromHost, setNormalized,
 * notifyListeners; an editor write stores the value, reports it with reportEditToHost, then
 * notifies; begin/endParamEdit wrap a gesture. The value lock is held only for the single store or
 * load, so host calls and listeners may read the value again. Listener lists are copied on change,
 * and each notification is counted per epoch so removeListener can wait out those still using an
 * older list.
 */
#include "vexal/client/params.h"

#include "vexal/client/client.h"
#include "vexal/core/decibels.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

namespace vexal {

namespace {

// lo when x < lo, hi when x > hi, otherwise x: a NaN passes through.
double clampD(double x, double lo, double hi)
{
    if (x < lo)
        return lo;
    if (x > hi)
        return hi;
    return x;
}

} // namespace

// ---- Parameter

// Counts one notification from before its list is taken until its last call has returned.
class Parameter::NotificationScope
{
public:
    explicit NotificationScope(const Parameter& p) : p_(const_cast<Parameter&>(p))
    {
        for (;;) {
            // Register in the slot of the current epoch, then check that the epoch did not move
            // meanwhile: if it still matches, any removal that moves it later will see this count
            // and wait for it.
            slot_ = p_.epoch_.load(std::memory_order_seq_cst) & 1u;
            p_.inFlight_[slot_].fetch_add(1, std::memory_order_seq_cst);
            if ((p_.epoch_.load(std::memory_order_seq_cst) & 1u) == slot_)
                return;
            p_.inFlight_[slot_].fetch_sub(1, std::memory_order_seq_cst); // a removal moved on: count anew
        }
    }
    // The release pairs with the remover's acquire load, so the listener calls made in this scope
    // finish before the remover sees the count reach zero.
    ~NotificationScope() { p_.inFlight_[slot_].fetch_sub(1, std::memory_order_release); }
    NotificationScope(const NotificationScope&) = delete;
    NotificationScope& operator=(const NotificationScope&) = delete;

private:
    Parameter& p_;
    uint32_t slot_ = 0;
};

// The parameter starts with an empty list, so listenerSnapshot never hands out a null pointer.
Parameter::Parameter(Client& client, int index, std::string name, std::string label)
    : client_(client), index_(index), name_(std::move(name)), label_(std::move(label)),
      listeners_(std::make_shared<const ListenerList>())
{
}

Parameter::~Parameter() { destroy(); }

void Parameter::destroy()
{
    // The flag turns a second destroy, including the destructor's call after an explicit one, into
    // a no-op.
    if (!initialized_)
        return;
    initialized_ = false;
    valueMutex.destroy();
}

const std::string& Parameter::name() const { return name_; }

const std::string& Parameter::label() const { return label_; }

void Parameter::setFromHost(double normalized)
{
    setNormalized(normalized);
    notifyListeners();
}

double Parameter::getForHost() const { return getNormalized(); }

void Parameter::toDisplayN(char* buffer, size_t size) const { toStringN(buffer, size); }

std::shared_ptr<const Parameter::ListenerList> Parameter::listenerSnapshot() const
{
    MutexLock lock(listMutex_);
    // Copying the shared pointer under the lock keeps that list alive after unlocking, even if a
    // change installs a new one.
    return listeners_;
}

std::vector<IParameterListener*> Parameter::listeners() const { return *listenerSnapshot(); }

void Parameter::addListener(IParameterListener* listener)
{
    MutexLock lock(listMutex_);
    // The new list starts as a copy; a listener added twice stays in it twice and is called twice
    // per notification.
    auto next = std::make_shared<ListenerList>(*listeners_);
    next->push_back(listener);
    listeners_ = std::move(next);
}

void Parameter::removeListener(IParameterListener* listener)
{
    bool removed = false;
    {
        MutexLock lock(listMutex_);
        const ListenerList& current = *listeners_;
        for (size_t i = 0; i < current.size(); ++i) {
            if (current[i] == listener) {
                // A copy is made only on a match, so removing an absent listener installs nothing
                // and does not wait.
                auto next = std::make_shared<ListenerList>(current);
                next->erase(next->begin() + std::ptrdiff_t(i));
                listeners_ = std::move(next);
                removed = true;
                break;
            }
        }
    }
    if (!removed)
        return;
    // A notification on another thread may still be calling the removed listener through an
    // older list. The caller is about to destroy it, so wait until every notification that
    // began before the new list was installed has returned. Later ones start in the next
    // epoch and are not waited for, so this cannot wait forever.
    MutexLock lock(removeMutex_);
    // fetch_add returns the old epoch, whose parity names the slot of the earlier notifications:
    // going from 4 to 5 drains slot 0 while new notifications count in slot 1.
    const uint32_t slot = epoch_.fetch_add(1, std::memory_order_seq_cst) & 1u;
    while (inFlight_[slot].load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void Parameter::notifyListeners()
{
    // The scope must open before the snapshot is taken: a snapshot taken first could hold the
    // removed listener while a removal, finding no count yet, returns.
    NotificationScope scope(*this);
    auto list = listenerSnapshot();
    for (IParameterListener* l : *list)
        l->onParameterChanged(*this);
}

void Parameter::beginParamEdit()
{
    NotificationScope scope(*this);
    // hostCommand may be null; then only the listeners hear of the gesture.
    if (IHostCommand* host = client_.hostCommand())
        host->beginParamEdit(index_);
    auto list = listenerSnapshot();
    for (IParameterListener* l : *list)
        l->onBeginParameterEdit(*this);
}

void Parameter::endParamEdit()
{
    NotificationScope scope(*this);
    if (IHostCommand* host = client_.hostCommand())
        host->endParamEdit(index_);
    auto list = listenerSnapshot();
    for (IParameterListener* l : *list)
        l->onEndParameterEdit(*this);
}

void Parameter::reportEditToHost()
{
    // Recomputed from the stored value, so the host sees what was kept after clamping.
    float normalized = float(getNormalized());
    if (IHostCommand* host = client_.hostCommand())
        host->paramAutomate(index_, normalized);
}

// ---- BoolParameter

BoolParameter::BoolParameter(Client& client, int index, std::string name, std::string label,
                             bool defaultValue)
    : Parameter(client, index, std::move(name), std::move(label)), value_(defaultValue),
      default_(defaultValue)
{
}

double BoolParameter::getNormalizedDefault() const { return default_ ? 1.0 : 0.0; }

void BoolParameter::setNormalized(double normalized)
{
    // 0.5 itself counts as true, and 0.49 gives false.
    bool v = !(normalized < 0.5);
    MutexLock lock(valueMutex);
    value_ = v;
}

double BoolParameter::getNormalized() const { return value() ? 1.0 : 0.0; }

void BoolParameter::toStringN(char* buffer, size_t size) const
{
    std::snprintf(buffer, size, "%s", value() ? "true" : "false");
}

void BoolParameter::setFromGUI(bool v)
{
    {
        // The lock is dropped before the host and the listeners are called, because they may call
        // value(), which takes it again.
        MutexLock lock(valueMutex);
        value_ = v;
    }
    reportEditToHost();
    notifyListeners();
}

bool BoolParameter::value() const
{
    MutexLock lock(valueMutex);
    return value_;
}

bool BoolParameter::defaultValue() const { return default_; }

// ---- IntParameter

IntParameter::IntParameter(Client& client, int index, std::string name, std::string label,
                           int32_t minValue, int32_t maxValue, int32_t defaultValue)
    : Parameter(client, index, std::move(name), std::move(label)), value_(defaultValue),
      min_(minValue), max_(maxValue), default_(defaultValue)
{
}

double IntParameter::toNormalized(int32_t v) const
{
    // The range is taken in double: a 32-bit difference would overflow for wide ranges.
    double range = double(max_) - double(min_);
    // When min equals max the result is 0 instead of a division by zero; otherwise 5 in [0, 10]
    // gives 0.5.
    if (range == 0.0)
        return 0.0;
    return clampD((double(v) - double(min_)) / range, 0.0, 1.0);
}

double IntParameter::getNormalizedDefault() const { return toNormalized(default_); }

void IntParameter::setNormalized(double normalized)
{
    // For example, [0, 10] with n = 0.25 gives 2.5, which rounds to 3.
    double plain = std::round(double(min_) + (double(max_) - double(min_)) * normalized);
    // An int cannot hold a NaN; it lands on min, like an out-of-range conversion would.
    int32_t v = min_;
    // Results are clamped before the cast, so the int32_t conversion only sees values strictly
    // between min and max: n = 1.2 over [0, 10] gives 12, stored as 10.
    if (plain >= double(max_))
        v = max_;
    else if (plain > double(min_))
        v = int32_t(plain);
    MutexLock lock(valueMutex);
    value_ = v;
}

double IntParameter::getNormalized() const { return toNormalized(value()); }

void IntParameter::toStringN(char* buffer, size_t size) const
{
    std::snprintf(buffer, size, "%d", int(value()));
}

int32_t IntParameter::value() const
{
    MutexLock lock(valueMutex);
    return value_;
}

// ---- FloatParameter

FloatParameter::FloatParameter(Client& client, int index, std::string name, std::string label,
                               double minValue, double maxValue, double defaultValue)
    : Parameter(client, index, std::move(name), std::move(label)), value_(defaultValue),
      min_(minValue), max_(maxValue), default_(defaultValue)
{
}

double FloatParameter::getNormalizedDefault() const { return toNormalized(default_); }

void FloatParameter::setNormalized(double normalized)
{
    // The subclass mapping runs before the lock is taken, so it never runs under it.
    double v = fromNormalized(normalized);
    MutexLock lock(valueMutex);
    value_ = v;
}

double FloatParameter::getNormalized() const { return toNormalized(value()); }

void FloatParameter::toStringN(char* buffer, size_t size) const
{
    // Two decimals are printed: 0.5 shows as 0.50.
    std::snprintf(buffer, size, "%2.2f", value());
}

double FloatParameter::value() const
{
    MutexLock lock(valueMutex);
    return value_;
}

void FloatParameter::setFromGUI(double v)
{
    v = clampD(v, min_, max_);
    {
        MutexLock lock(valueMutex);
        value_ = v;
    }
    reportEditToHost();
    notifyListeners();
}

// ---- LinearFloatParameter

LinearFloatParameter::LinearFloatParameter(Client& client, int index, std::string name,
                                           std::string label, float minValue, float maxValue,
                                           float defaultValue)
    : FloatParameter(client, index, std::move(name), std::move(label), double(minValue),
                     double(maxValue), double(defaultValue))
{
}

double LinearFloatParameter::toNormalized(double plain) const
{
    // Over [0, 10], 2.5 maps to 0.25 and 12 is clamped to 1.
    return clampD((plain - minValue()) / (maxValue() - minValue()), 0.0, 1.0);
}

double LinearFloatParameter::fromNormalized(double normalized) const
{
    // The plain value is clamped as well, so an n outside [0, 1] stays at the range's ends.
    return clampD((maxValue() - minValue()) * normalized + minValue(), minValue(), maxValue());
}

// ---- LogFloatParameter

LogFloatParameter::LogFloatParameter(Client& client, int index, std::string name,
                                     std::string label, double minValue, double maxValue,
                                     double defaultValue)
    : FloatParameter(client, index, std::move(name), std::move(label), minValue, maxValue,
                     defaultValue)
{
}

double LogFloatParameter::toNormalized(double plain) const
{
    // Over [20, 20000], 632.5 gives log(31.6) / log(1000), about 0.5.
    return clampD(std::log(plain / minValue()) / std::log(maxValue() / minValue()), 0.0, 1.0);
}

double LogFloatParameter::fromNormalized(double normalized) const
{
    // Over [20, 20000], n = 0.5 gives 20 × √1000, about 632.5.
    return minValue() * std::pow(maxValue() / minValue(), normalized);
}

// ---- GainParameter

GainParameter::GainParameter(Client& client, int index, std::string name, double maxDecibels,
                             double defaultDecibels, double shape)
    : FloatParameter(client, index, std::move(name), "dB",
                     -std::numeric_limits<double>::infinity(), maxDecibels, defaultDecibels),
      shape_(shape)
{
}

double GainParameter::toNormalized(double plain) const
{
    // The ratio is taken in gain: with shape 2, a gain a quarter of the maximum's gives n =
    // pow(0.25, 0.5) = 0.5.
    double ratio = decibelsToGain(plain) / decibelsToGain(maxValue());
    return clampD(std::pow(ratio, 1.0 / shape_), 0.0, 1.0);
}

double GainParameter::fromNormalized(double normalized) const
{
    // This inverts the mapping above: n = 0.5 with shape 2 gives 0.25 times the maximum's gain,
    // turned back into decibels.
    return gainToDecibels(std::pow(normalized, shape_) * decibelsToGain(maxValue()));
}

void GainParameter::toStringN(char* buffer, size_t size) const
{
    // One decimal place is printed: -6.02 shows as -6.0.
    std::snprintf(buffer, size, "%2.1f", value());
}

// ---- PowFloatParameter

PowFloatParameter::PowFloatParameter(Client& client, int index, std::string name,
                                     std::string label, double minValue, double maxValue,
                                     double defaultValue, double shape)
    : FloatParameter(client, index, std::move(name), std::move(label), minValue, maxValue,
                     defaultValue),
      shape_(shape)
{
}

double PowFloatParameter::toNormalized(double plain) const
{
    // The linear part is clamped before pow, so pow never gets a negative base, which would give
    // NaN for a fractional exponent.
    double linear = clampD((plain - minValue()) / (maxValue() - minValue()), 0.0, 1.0);
    // Over [0, 100] with shape 2, 25 gives a linear 0.25 and n = 0.5.
    return std::pow(linear, 1.0 / shape_);
}

double PowFloatParameter::fromNormalized(double normalized) const
{
    // This inverts the example above: n = 0.5 gives 0.25 × 100 + 0 = 25.
    return clampD(std::pow(normalized, shape_) * (maxValue() - minValue()) + minValue(),
                  minValue(), maxValue());
}

} // namespace vexal
