-- What a hosted project's realtime service streams: only the tables of the publication supabase_realtime, which a
-- new project creates empty (owned by postgres). The program follows one table, public.sefta_documents: every live
-- list, badge and chat, and the push deliveries (push_deliveries/<uid>/… documents of the same table). The local
-- server reads its own trigger feed (sefta_realtime) and ignores the publication, which costs it nothing: no
-- replication slot reads it and its cluster does not log for logical decoding.
--
-- Replica identity FULL: the hosted service judges a delete's filter (collection_path=eq.…, document_id=eq.…) on
-- the old row as the write-ahead log carries it, which without FULL holds the primary key (path) only. With row
-- level security on, the old row it sends out is still the key alone; the program takes the collection and the id
-- from the path.
--
-- Idempotent: the publication is made when missing, the table added when not yet in it (a publication FOR ALL
-- TABLES already holds it).

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_publication p WHERE p.pubname = 'supabase_realtime') THEN
    CREATE PUBLICATION supabase_realtime WITH (publish = 'insert, update, delete, truncate');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_publication p WHERE p.pubname = 'supabase_realtime' AND p.puballtables)
     AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_publication_tables t
                      WHERE t.pubname = 'supabase_realtime' AND t.schemaname = 'public' AND t.tablename = 'sefta_documents') THEN
    ALTER PUBLICATION supabase_realtime ADD TABLE public.sefta_documents;
  END IF;
END
$$;

ALTER TABLE public.sefta_documents REPLICA IDENTITY FULL;
