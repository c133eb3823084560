-- The switch of the local server's change feed, kept in a row of our own instead of a database setting: a hosted
-- project's postgres role may not set a custom parameter on its database, and the local server runs against such
-- a database too (--database-url --hosted-schema). The local realtime server turns it on when it starts; with no
-- row (a hosted project, whose own realtime service reads the publication) the feed's trigger does nothing.
CREATE TABLE IF NOT EXISTS sefta_realtime.feed_switch (
  id boolean PRIMARY KEY DEFAULT true CHECK (id),
  feed_on boolean NOT NULL
);
REVOKE ALL ON sefta_realtime.feed_switch FROM PUBLIC, anon, authenticated, service_role;
