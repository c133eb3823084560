-- path is the one unique key of a document row.
--
-- Every writer upserts with INSERT … ON CONFLICT (path): the document store's merge procedure
-- (sefta_merge_document_v1), the REST upserts (resolution=merge-duplicates / ignore-duplicates with
-- on_conflict=path) and the account procedures (profile sync). ON CONFLICT resolves a clash on its
-- own target only; the second unique index on (collection_path, document_id) was not covered, so
-- two first writes of one document at the same moment could end in a duplicate key on that index
-- (or a deadlock between the two indexes' checks) instead of one of them updating the other's row.
--
-- That index added no uniqueness of its own: the row CHECK makes path = collection_path || '/' ||
-- document_id, so two rows with the same collection path and id have the same path, which the
-- primary key already refuses. It stays as a plain index for the lookups by collection and id.

DROP INDEX IF EXISTS public.sefta_documents_collection_document_idx;
CREATE INDEX IF NOT EXISTS sefta_documents_collection_document_idx
  ON public.sefta_documents (collection_path, document_id);
