-- The change feed announces a statement's rows from one trigger call per statement (definitions
-- 20_realtime/feed.sql); the row-level trigger function of earlier versions goes, and its trigger with it.
DROP FUNCTION IF EXISTS sefta_realtime.on_document_change() CASCADE;
