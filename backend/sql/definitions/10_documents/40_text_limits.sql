-- Every text a signed-in user writes into a document is bounded, so one pasted page can't break the screens that
-- show it (a 5,000-character student name made a whole grade's pages 31,000 px wide). Three limits, checked on every
-- string at any depth of the document:
--   names: a key "name", "username" or one ending in "Name" (studentName, schoolName, …): 200 characters;
--   titles: a key "title": 300 characters (a notice's title, which the sending function accepts up to 300);
--   free texts: any other string: 10,000 characters (notes, descriptions, messages, addresses).
-- Left out: keys ending in "Base64" (a school logo's picture travels in its document) and "Json"/"Html" (texts made by
-- the program, bounded by the 2 MB document limit). Only texts that are new or changed are checked, so a record
-- stored before the limit still takes edits to its other fields. The limits hold for the API roles, also inside the
-- procedures they call (the request's role, not the procedure owner's); the service role and the server's own work
-- are not limited here.
--
-- Cost: the trigger fires for every row written, and a day's attendance writes hundreds in one statement. Walking
-- a document key by key costs a quarter of a millisecond, so the walk is kept for documents that can hold a long
-- text at all. Every string of a document, key or value, stands in its JSON text as one run of characters between
-- two unescaped quotation marks, at least as long as the string itself (an escape takes two or six characters for
-- one). With the escapes made two plain characters, the text split at its quotation marks gives every string as one
-- piece; when no piece is longer than 200 characters (the smallest limit), no string is, and the row passes without
-- the walk. An update that leaves the document as it was passes too: every text of it is already stored.

CREATE OR REPLACE FUNCTION sefta_private.limit_document_texts() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_key text;
  v_kind text;
  v_before text;
  v_text text;
  v_piece text;
  v_long boolean := false;
BEGIN
  IF NOT (current_user IN ('anon', 'authenticated')
          OR coalesce(current_setting('role', true), '') IN ('anon', 'authenticated')) THEN
    RETURN NEW;
  END IF;
  -- The cheap tests first: a document whose whole text is short holds no long string; nor does one whose strings
  -- (the pieces between its quotation marks, escapes made plain first) are all short.
  v_text := NEW.data::text;
  IF octet_length(v_text) <= 200 THEN
    RETURN NEW;
  END IF;
  IF strpos(v_text, '\') > 0 THEN
    -- Escaped backslashes first: the string ending in a backslash ends in \\" in the text, whose quotation mark
    -- closes the string and must stay.
    v_text := replace(replace(v_text, '\\', '__'), '\"', '__');
  END IF;
  FOREACH v_piece IN ARRAY string_to_array(v_text, '"') LOOP
    IF length(v_piece) > 200 THEN
      v_long := true;
      EXIT;
    END IF;
  END LOOP;
  IF NOT v_long OR (TG_OP = 'UPDATE' AND NEW.data = OLD.data) THEN
    RETURN NEW;
  END IF;
  -- What the row held before: OLD for an update; for an insert, the stored row of the same path when there is one (an
  -- upsert fires the insert trigger first, and it must not refuse a text the record already had).
  IF TG_OP = 'UPDATE' THEN
    v_before := OLD.data::text;
  ELSE
    SELECT d.data::text INTO v_before FROM public.sefta_documents d WHERE d.path = NEW.path;
  END IF;
  -- Every string with the key it sits under (an array's items under the array's key), and its limit. Written out
  -- here rather than in helper functions: the trigger runs as the caller, who may execute none of ours.
  WITH RECURSIVE walk(k, v) AS (
    SELECT e.key, e.value FROM jsonb_each(CASE WHEN jsonb_typeof(NEW.data) = 'object' THEN NEW.data ELSE '{}' END) e
    UNION ALL
    SELECT c.k, c.v FROM walk w
    CROSS JOIN LATERAL (
      SELECT o.key AS k, o.value AS v
        FROM jsonb_each(CASE WHEN jsonb_typeof(w.v) = 'object' THEN w.v ELSE '{}' END) o
      UNION ALL
      SELECT w.k, a.value FROM jsonb_array_elements(CASE WHEN jsonb_typeof(w.v) = 'array' THEN w.v ELSE '[]' END) a
    ) c
  ), texts AS (
    SELECT k, v #>> '{}' AS t,
           CASE WHEN k ~ '(Base64|base64|Json|Html)$' THEN NULL
                WHEN k = 'title' THEN 'title'
                WHEN k IN ('name', 'username') OR k ~ '[a-z]Name$' THEN 'name'
                ELSE 'text' END AS kind
      FROM walk WHERE jsonb_typeof(v) = 'string'
  )
  SELECT x.k, x.kind INTO v_key, v_kind
    FROM texts x
   WHERE ((x.kind = 'name' AND char_length(x.t) > 200) OR (x.kind = 'title' AND char_length(x.t) > 300)
          OR (x.kind = 'text' AND char_length(x.t) > 10000))
     AND NOT (v_before IS NOT NULL AND position(to_jsonb(x.t)::text IN v_before) > 0)
   LIMIT 1;
  IF v_key IS NULL THEN
    RETURN NEW;
  END IF;
  IF v_kind = 'name' THEN
    RAISE EXCEPTION USING ERRCODE = '22001',
      MESSAGE = 'الاسم طويل جداً: 200 حرف على الأكثر',
      DETAIL = format('%s: the text under "%s" is longer than 200 characters', NEW.path, v_key);
  END IF;
  IF v_kind = 'title' THEN
    RAISE EXCEPTION USING ERRCODE = '22001',
      MESSAGE = 'العنوان طويل جداً: 300 حرف على الأكثر',
      DETAIL = format('%s: the text under "%s" is longer than 300 characters', NEW.path, v_key);
  END IF;
  RAISE EXCEPTION USING ERRCODE = '22001',
    MESSAGE = 'النص طويل جداً: 10000 حرف على الأكثر',
    DETAIL = format('%s: the text under "%s" is longer than 10000 characters', NEW.path, v_key);
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.limit_document_texts() FROM PUBLIC, anon, authenticated;

-- After the size check (triggers fire in name order), before the collection rules.
DROP TRIGGER IF EXISTS sefta_documents_0_text ON public.sefta_documents;
CREATE TRIGGER sefta_documents_0_text BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW EXECUTE FUNCTION sefta_private.limit_document_texts();
