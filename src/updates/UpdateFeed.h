#pragma once

#include "updates/UpdateItem.h"
#include "updates/UpdateVersion.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace tarvex {

// The release feed: RSS 2.0 with one <item> per release and the release's details in the
// update namespace:
//
//   <rss version="2.0" xmlns:tarvex="https://tarvex.app/xml/updates/1"><channel>
//     <item>
//       <tarvex:version>1.3.0</tarvex:version>
//       <tarvex:displayVersion>1.3</tarvex:displayVersion>          optional
//       <description tarvex:format="plain-text">…</description>     optional; format "html" if none
//       <tarvex:releaseNotesLink>https://…</tarvex:releaseNotesLink>  optional
//       <tarvex:informationOnly/>  with  <link>https://…</link>     only for information releases
//       <enclosure url="https://…" length="123" tarvex:edSignature="<base64 of 64 bytes>"/>
//     </item>
//   </channel></rss>
//
// Read strictly, through a conforming XML parser: a document that is not well-formed,
// namespace-well-formed XML in UTF-8 (see XmlElement), a document type, a missing or
// repeated field, an unknown field in the update namespace, an address that is not https, a bad
// length or signature all reject the whole feed, since a feed that is wrong in one place cannot be
// trusted in the others. Other RSS elements (title, pubDate, guid, …) are passed over.
class UpdateFeed
{
public:
    static const QString updateNamespace;

    // The feed's releases in document order; throws UpdateFailure(feedInvalid).
    static QList<UpdateItem> read(const QByteArray &document);

    // The newest release when it is newer than `running`; a release the user skipped is not
    // offered by a background check but is by a check the user asked for.
    static std::optional<UpdateItem> offer(const QList<UpdateItem> &items,
                                           const UpdateVersion &running,
                                           const QString &skippedVersion, bool userInitiated);
};

} // namespace tarvex
