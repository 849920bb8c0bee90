/*
 * Builds a fresh manager per call, owned by the parent passed in.
 */
#include "controls/LocalNetworkAccessFactory.h"

#include "controls/LocalNetworkAccessManager.h"

namespace tarvex {

QNetworkAccessManager *LocalNetworkAccessFactory::create(QObject *parent)
{
    return new LocalNetworkAccessManager(parent);
}

} // namespace tarvex
