-- The document layer's merge write, done in one statement.

-- A merge write of one document: the stored live fields stay unless p_data names them (top level;
-- a named field is replaced whole), keys listed in p_remove_keys (a JSON array of texts) are taken
-- out first, the five read-side keys (_documentId, _collectionPath, _path, _createdAt, _updatedAt)
-- are never carried over from the stored data. A missing document, a soft-deleted one
-- (data._deleted is true) or one whose data is not an object is replaced by p_data alone, so a
-- merge revives a soft-deleted document with the written keys only. One INSERT … ON CONFLICT
-- statement: two merges of one document that overlap in time both keep their fields.
-- SECURITY INVOKER: the caller's row-level security applies exactly as to a table upsert.
CREATE OR REPLACE FUNCTION public.sefta_merge_document_v1(
  p_path text,
  p_collection_path text,
  p_document_id text,
  p_data jsonb,
  p_updated_at timestamptz,
  p_remove_keys jsonb DEFAULT '[]'::jsonb)
RETURNS void
LANGUAGE plpgsql
SECURITY INVOKER
SET search_path = ''
AS $$
DECLARE
  v_remove text[];
BEGIN
  IF p_data IS NULL OR jsonb_typeof(p_data) <> 'object' THEN
    RAISE EXCEPTION 'p_data must be a JSON object' USING ERRCODE = '22023';
  END IF;
  IF p_path IS NULL OR p_path IS DISTINCT FROM p_collection_path || '/' || p_document_id THEN
    RAISE EXCEPTION 'p_path must be the collection path, "/" and the document id' USING ERRCODE = '22023';
  END IF;
  IF p_remove_keys IS NOT NULL AND jsonb_typeof(p_remove_keys) <> 'array' THEN
    RAISE EXCEPTION 'p_remove_keys must be a JSON array of texts' USING ERRCODE = '22023';
  END IF;
  v_remove := ARRAY['_documentId', '_collectionPath', '_path', '_createdAt', '_updatedAt']
    || coalesce(ARRAY(SELECT jsonb_array_elements_text(coalesce(p_remove_keys, '[]'::jsonb))), '{}');

  INSERT INTO public.sefta_documents AS d (path, collection_path, document_id, data, updated_at)
  VALUES (p_path, p_collection_path, p_document_id, p_data, p_updated_at)
  ON CONFLICT (path) DO UPDATE
     SET collection_path = EXCLUDED.collection_path,
         document_id = EXCLUDED.document_id,
         data = CASE
                  WHEN jsonb_typeof(d.data) <> 'object' OR d.data -> '_deleted' = 'true'::jsonb THEN EXCLUDED.data
                  ELSE (d.data - v_remove) || EXCLUDED.data
                END,
         updated_at = EXCLUDED.updated_at;
END
$$;

REVOKE ALL ON FUNCTION public.sefta_merge_document_v1(text, text, text, jsonb, timestamptz, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_merge_document_v1(text, text, text, jsonb, timestamptz, jsonb) TO authenticated;
