// The Edge Function file: reads a school file (GET /file) and opens signed links (GET /file/download). Its logic is the database procedure public.sefta_file_call_v1.
import { serveFileService } from "../_shared/file_service.ts";

serveFileService("files");
