/*
 * Answers property reads and writes for the adaptors that are children of the same owner. Each
 * call first finds the adaptor by its interface name; Get and Set then look up the property in it,
 * and GetAll walks through them all. A lookup that fails has already sent its error reply through
 * the shared context, so the caller just returns.
 */
#include "window/desktop/dbus_properties.h"

#include <QDBusError>
#include <QDBusMetaType>
#include <QMetaProperty>

namespace {

// The name comes from the adaptor's Q_CLASSINFO entry; without one it is empty.
QString InterfaceOf(const QDBusAbstractAdaptor& adaptor) {
  const QMetaObject* meta = adaptor.metaObject();
  const int info = meta->indexOfClassInfo("D-Bus Interface");
  return info < 0 ? QString() : QString::fromLatin1(meta->classInfo(info).value());
}

// Used for error texts: a double reads as "d". A type with no D-Bus signature is given by its Qt
// name instead.
QString SignatureOf(QMetaType type) {
  const char* signature = QDBusMetaType::typeToSignature(type);
  return signature ? QString::fromLatin1(signature) : QString::fromLatin1(type.name());
}

}  // namespace

DBusProperties::DBusProperties(QObject* owner, QDBusContext& context)
    : QDBusAbstractAdaptor(owner), context_(context) {}

QDBusAbstractAdaptor* DBusProperties::Adaptor(const QString& interface) {
  for (QDBusAbstractAdaptor* adaptor : parent()->findChildren<QDBusAbstractAdaptor*>(
           QString(), Qt::FindDirectChildrenOnly)) {
    // This object is itself an adaptor of the same parent, so it has to be passed over.
    if (adaptor != this && InterfaceOf(*adaptor) == interface) return adaptor;
  }
  context_.sendErrorReply(QDBusError::UnknownInterface,
                          QStringLiteral("No interface %1 here").arg(interface));
  return nullptr;
}

int DBusProperties::PropertyOf(const QDBusAbstractAdaptor& adaptor, const QString& interface,
                               const QString& name) {
  const QMetaObject* meta = adaptor.metaObject();
  const int index = meta->indexOfProperty(name.toLatin1().constData());
  // indexOfProperty also finds inherited properties, such as QObject's objectName, and gives -1
  // for an unknown name. Both lie below propertyOffset, so only what the adaptor's own class
  // declares gets through.
  if (index >= meta->propertyOffset()) return index;
  context_.sendErrorReply(QDBusError::UnknownProperty,
                          QStringLiteral("%1 has no property %2").arg(interface, name));
  return -1;
}

QDBusVariant DBusProperties::Get(const QString& interface, const QString& name) {
  const QDBusAbstractAdaptor* adaptor = Adaptor(interface);
  // The error reply has been sent by now, and the empty value returned here does not go out as a
  // second one.
  if (!adaptor) return {};
  const int index = PropertyOf(*adaptor, interface, name);
  if (index < 0) return {};
  return QDBusVariant(adaptor->metaObject()->property(index).read(adaptor));
}

QVariantMap DBusProperties::GetAll(const QString& interface) {
  QVariantMap map;
  const QDBusAbstractAdaptor* adaptor = Adaptor(interface);
  if (!adaptor) return map;
  const QMetaObject* meta = adaptor->metaObject();
  // Starting at propertyOffset leaves out the inherited properties, as PropertyOf does.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    map.insert(QString::fromLatin1(property.name()), property.read(adaptor));
  }
  return map;
}

// The setters refuse values of the right type that they cannot take (a
// LoopStatus of no known name) themselves, through the same context.
void DBusProperties::Set(const QString& interface, const QString& name,
                         const QDBusVariant& value) {
  QDBusAbstractAdaptor* adaptor = Adaptor(interface);
  if (!adaptor) return;
  const int index = PropertyOf(*adaptor, interface, name);
  if (index < 0) return;
  const QMetaProperty property = adaptor->metaObject()->property(index);
  if (!property.isWritable()) {
    context_.sendErrorReply(QDBusError::PropertyReadOnly,
                            QStringLiteral("%1 is read only").arg(name));
    return;
  }
  const QVariant given = value.variant();
  // The types must match exactly, because write() would convert where it can: the string "0.5" for
  // a double property is refused here as type s where d is wanted.
  if (given.metaType() != property.metaType()) {
    context_.sendErrorReply(QDBusError::InvalidArgs,
                            QStringLiteral("%1 takes a value of type %2, not %3")
                                .arg(name, SignatureOf(property.metaType()),
                                     SignatureOf(given.metaType())));
    return;
  }
  property.write(adaptor, given);
}
