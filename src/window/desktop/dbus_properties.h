// org.freedesktop.DBus.Properties for an object's adaptors, answered by us
// rather than by Qt's own, which takes a write of the wrong type as a fault
// of ours ("Internal error") or converts it (Rate as the string "0.5"): a
// write whose value is not of the property's type is refused as InvalidArgs,
// as the interface says. Reads are Qt's adaptors' properties as they are.
//
// Threads: the thread of the object's connection (the window's).
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusVariant>
#include <QVariantMap>

class DBusProperties final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
  // Qt lists the standard interface itself.
  Q_CLASSINFO("D-Bus Introspection", "")

 public:
  // For the adaptors of owner, which replies to the calls through context
  // (its own QDBusContext; both borrowed: the parent).
  DBusProperties(QObject* owner, QDBusContext& context);

 public slots:
  QDBusVariant Get(const QString& interface, const QString& name);
  QVariantMap GetAll(const QString& interface);
  void Set(const QString& interface, const QString& name, const QDBusVariant& value);

 private:
  // The adaptor of that interface; nullptr (and the error replied) when none.
  QDBusAbstractAdaptor* Adaptor(const QString& interface);
  // The property's index in the adaptor; -1 (and the error replied) when it has none.
  int PropertyOf(const QDBusAbstractAdaptor& adaptor, const QString& interface,
                 const QString& name);

  QDBusContext& context_;
};
