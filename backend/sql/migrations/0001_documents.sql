-- The one document table and its indexes. Its access rules (grants, the rule helpers, the policies
-- every row passes, the created_at trigger) are definitions/10_documents.

CREATE TABLE IF NOT EXISTS public.sefta_documents (
  path text PRIMARY KEY,
  collection_path text NOT NULL,
  document_id text NOT NULL,
  data jsonb NOT NULL DEFAULT '{}'::jsonb,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  updated_at timestamptz,
  -- The row key is always made of the collection path and the id: a row cannot squat another
  -- collection's key (rules decide by collection_path).
  CONSTRAINT sefta_documents_path_check CHECK (path = collection_path || '/' || document_id),
  CONSTRAINT sefta_documents_id_check CHECK (document_id <> '' AND collection_path <> '')
);

CREATE UNIQUE INDEX IF NOT EXISTS sefta_documents_collection_document_idx
  ON public.sefta_documents (collection_path, document_id);
CREATE INDEX IF NOT EXISTS sefta_documents_collection_created_idx
  ON public.sefta_documents (collection_path, created_at, document_id);
CREATE INDEX IF NOT EXISTS sefta_documents_data_idx
  ON public.sefta_documents USING gin (data jsonb_path_ops);

ALTER TABLE public.sefta_documents ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.sefta_documents FORCE ROW LEVEL SECURITY;

CREATE SCHEMA IF NOT EXISTS sefta_private;
